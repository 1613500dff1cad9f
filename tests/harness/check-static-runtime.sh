#!/usr/bin/env bash
# check-static-runtime.sh OBJDUMP FILE...: fails when a Windows program or DLL
# imports a mingw runtime DLL (it would not start on a machine without mingw).
set -u
objdump=$1
shift
status=0
for file in "$@"; do
  imports=$("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
  bad=$(echo "$imports" | grep -iE '^(libgcc|libstdc\+\+|libwinpthread|libssp|libatomic)' || true)
  if [ -n "$bad" ]; then
    echo "$(basename "$file") imports: $bad"
    status=1
  fi
done
[ $status -eq 0 ] && echo "no mingw runtime DLL imported by $# files"
exit $status

#!/usr/bin/env bash
# Copies the stand-in libraries of one or more build trees into a Wine prefix's
# system directories, each by its bitness:
#   install-standins.sh PREFIX BUILD_DIR...
# A 32-bit build goes where 32-bit programs look (syswow64 in a 64-bit prefix,
# system32 in a 32-bit one); a 64-bit build into system32. The folder is chosen
# by the library's bitness, never by whether syswow64 exists: a 64-bit prefix has
# it even where no 32-bit program can run.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: install-standins.sh PREFIX BUILD_DIR..." >&2
  exit 2
fi
prefix=$1
shift
# shellcheck source=../../tests/harness/wine-loaders.sh
. "$(dirname "$0")/../../tests/harness/wine-loaders.sh"
windows="$prefix/drive_c/windows"

for build in "$@"; do
  library="$build/standins/lan_library/wrxnwif_nus.dll"
  [ -f "$library" ] || { echo "install-standins: $library is not built" >&2; exit 1; }
  target="$windows/system32"
  if [ "$(kr905_pe_bitness "$library")" = 32 ] && [ -d "$windows/syswow64" ]; then
    target="$windows/syswow64"
  fi
  cp "$library" "$target/"
  if [ -f "$build/standins/print_monitor/bench_print_monitor.dll" ]; then
    cp "$build/standins/print_monitor/bench_print_monitor.dll" "$target/"
  fi
  echo "install-standins: $build -> $target"
done

#!/usr/bin/env bash
# Installs the driver kit where the status monitor finds it, inside a Wine session
# (WINEPREFIX set, e.g. through tests/harness/wine-session.sh):
#   install-driver-kit.sh BUILD_TREE PRINTER PORT [MONITOR_FOLDER] [DRIVER_NAME]
# - KR905AN.dll, KR905PC.dll, KR905DI.dll and KR905UI.dll beside KR905MON.exe
#   (MONITOR_FOLDER, default BUILD_TREE/monitor), where its plain-name loads find them;
# - a spooler printer PRINTER on PORT with the driver DRIVER_NAME (default
#   "KR905 LP Driver") and the printer-data value "APUI_DWSTMONSTARTFLAG" = 0,
#   made by the printer bench (kr905bench, started unless it runs; the printer
#   lives as long as the bench server);
# - KR905RS.dll and KR905SH.chm in that printer's driver folder, as the analyzer's
#   GetDriverFilePath reports it.
# BUILD_TREE is the build tree of the monitor that uses the kit (the libraries have
# the monitor's bitness): build/x86_64, or build/i686 where 32-bit programs run.
set -euo pipefail

if [ $# -lt 3 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage (inside a Wine session): install-driver-kit.sh BUILD_TREE PRINTER PORT [MONITOR_FOLDER] [DRIVER_NAME]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
printer=$2
port=$3
monitor_folder=${4:-$build/monitor}
driver=${5:-KR905 LP Driver}
kit=$build/driver_kit

fail() { echo "install-driver-kit: $*" >&2; exit 1; }

# A library of the kit: in the kit's folder, or wherever its target put it.
find_file() {
  local name=$1
  if [ -f "$kit/$name" ]; then echo "$kit/$name"; return; fi
  local found
  found=$(find "$build" -name "$name" -type f -not -path '*/CMakeFiles/*' | head -n 1)
  [ -n "$found" ] || fail "$name is not built in $build"
  echo "$found"
}

[ -d "$monitor_folder" ] || fail "no monitor folder $monitor_folder"
for library in KR905AN.dll KR905PC.dll KR905DI.dll KR905UI.dll; do
  cp "$(find_file "$library")" "$monitor_folder/"
done
echo "install-driver-kit: KR905AN, KR905PC, KR905DI and KR905UI -> $monitor_folder"

bench=$(find_file kr905bench.exe)
wine "$bench" start >/dev/null
wine "$bench" spooler-add "$printer" "$port" "$driver" --start-flag 0 >/dev/null
echo "install-driver-kit: spooler printer '$printer' on $port (driver '$driver', start flag 0)"

folder=$(wine "$(find_file kr905lmsim.exe)" driver-folder "$printer" | tr -d '\r')
[ -n "$folder" ] || fail "no driver folder for '$printer'"
unix_folder=$(winepath -u "$folder" 2>/dev/null)
[ -d "$unix_folder" ] || fail "driver folder $folder ($unix_folder) does not exist"
cp "$(find_file KR905RS.dll)" "$(find_file KR905SH.chm)" "$unix_folder/"
echo "install-driver-kit: KR905RS.dll and KR905SH.chm -> $folder"

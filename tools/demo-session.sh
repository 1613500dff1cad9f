#!/usr/bin/env bash
# The demo's scenario inside a Wine session with a display (started by tools/demo.sh):
#   demo-session.sh BUILD_TREE OUTPUT_DIR     (build/x86_64, or build/i686 where
#                                             32-bit programs run)
# The printer bench holds a USB and a network label printer; the status service
# runs; the driver kit is installed for both. The user starts a KR905MON for the
# network printer, the language-monitor simulator starts one for a job on the USB
# printer. The job prints, the labels run out (the monitor, in the tray, pops up),
# labels are loaded, the job ends and the language monitor's start closes itself
# while the user's one stays. Each step leaves a screenshot of the whole
# screen in OUTPUT_DIR and one cropped to the monitor windows.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "$1" && pwd)
out=$2
bench="$tree/simulators/bench/kr905bench.exe"
lmsim="$tree/driver_kit/kr905lmsim.exe"
monitor="$tree/monitor/KR905MON.exe"
service_name="KR905 Status Monitor Service"
usb_printer="KR905 LP Front Desk"
usb_port=USB001
lan_printer="KR905 NX Shipping"
lan_port=KR905_LAN1:
usb_title="$usb_printer Status Monitor - $usb_port"
lan_title="$lan_printer Status Monitor - $lan_port"
job_id=7
failures=0
user_monitor=

step() { echo "demo: $*"; }
# problem TEXT [LOG]: says what went wrong, with the first lines of the step's log.
problem() {
  echo "demo: PROBLEM: $1" >&2
  if [ -n "${2:-}" ] && [ -s "$2" ]; then
    echo "demo: the first lines of $2:" >&2
    head -n 15 "$2" | sed 's/^/  | /' >&2
  fi
  failures=$((failures + 1))
}

# A library or program of the build: where its target put it.
built() {
  find "$tree" -name "$1" -type f -not -path '*/CMakeFiles/*' | head -n 1
}
[ -f "$lmsim" ] || lmsim=$(built kr905lmsim.exe)

# "viewable" when a top-level window of that title is shown, "unmapped" when it
# exists but is hidden or minimised, "" when there is none.
window_state() {
  xwininfo -name "$1" 2>/dev/null | sed -n 's/^ *Map State: *//p' | sed 's/IsViewable/viewable/;s/IsUnMapped\|IsUnviewable/unmapped/'
}

# Waits up to $3 seconds until the window titled $1 is in state $2 ("viewable",
# "unmapped" or "" for gone); false when it did not come to that.
wait_window() {
  local title=$1 want=$2 limit=$3 waited=0
  while [ "$(window_state "$title")" != "$want" ]; do
    [ "$waited" -ge $((limit * 5)) ] && return 1
    sleep 0.2
    waited=$((waited + 1))
  done
}

# The screen as PNG in OUTPUT_DIR/NAME.png, and NAME-windows.png cropped to the
# monitor windows and the tray (Wine's own while no desktop offers one) that are shown.
shot() {
  local name=$1 file="$out/$1.png"
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$file" 2>/dev/null
  local left=100000 top=100000 right=0 bottom=0 title x y w h
  for title in "$usb_title" "$lan_title" "Wine System Tray"; do
    [ "$(window_state "$title")" = viewable ] || continue
    read -r x y w h < <(xwininfo -name "$title" |
      awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
    [ "$x" -lt "$left" ] && left=$x
    [ "$y" -lt "$top" ] && top=$y
    [ $((x + w)) -gt "$right" ] && right=$((x + w))
    [ $((y + h)) -gt "$bottom" ] && bottom=$((y + h))
  done
  if [ "$right" -gt 0 ]; then
    left=$((left > 8 ? left - 8 : 0)) top=$((top > 8 ? top - 8 : 0))
    xwd -root -silent | xwdtopnm 2>/dev/null |
      pnmcut -left "$left" -top "$top" -width $((right - left + 8)) -height $((bottom - top + 8)) 2>/dev/null |
      pnmtopng -compression 9 >"$out/$name-windows.png" 2>/dev/null
  fi
  step "  screenshot $file"
}

cleanup() {
  step "stopping the monitors, the service and the bench"
  [ -n "$user_monitor" ] && kill "$user_monitor" 2>/dev/null
  timeout 20 wine taskkill /f /im KR905MON.exe >/dev/null 2>&1
  timeout 30 wine sc stop "$service_name" >>"$out/service.log" 2>&1
  sleep 1
  timeout 30 wine sc delete "$service_name" >>"$out/service.log" 2>&1
  timeout 60 wine "$bench" stop >>"$out/bench.log" 2>&1
  rm -f "$system_dir/wrxnwif_nus.dll"
  local tries=0
  while [ -n "$user_monitor" ] && kill -0 "$user_monitor" 2>/dev/null && [ "$tries" -lt 50 ]; do
    sleep 0.2
    tries=$((tries + 1))
  done
}
# Where the programs find system libraries: by their bitness (a 64-bit prefix has
# syswow64 even where nothing 32-bit runs).
# shellcheck source=../tests/harness/wine-loaders.sh
. "$root/tests/harness/wine-loaders.sh"
system_dir="$WINEPREFIX/drive_c/windows/system32"
if [ "$(kr905_pe_bitness "$monitor")" = 32 ] && [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
  system_dir="$WINEPREFIX/drive_c/windows/syswow64"
fi
trap cleanup EXIT

rm -f "$out"/*.png "$out"/*.log
: >"$out/bench.log"

step "1. the printer bench: a USB label printer on $usb_port, a network one on $lan_port"
timeout 60 wine "$bench" start >>"$out/bench.log" 2>&1 || { problem "the bench did not start" "$out/bench.log"; exit 1; }
timeout 30 wine "$bench" add-usb "$usb_port" --model "KR905 LP" >>"$out/bench.log" 2>&1 || problem "no USB printer" "$out/bench.log"
timeout 30 wine "$bench" add-lan "$lan_port" --model "KR905 NX" >>"$out/bench.log" 2>&1 || problem "no network printer" "$out/bench.log"
cp "$(built wrxnwif_nus.dll)" "$system_dir/"  # the network printer library the driver installs

step "2. the driver kit, for \"$usb_printer\" and \"$lan_printer\""
timeout 120 bash "$root/standins/driver_kit/install-driver-kit.sh" "$tree" "$usb_printer" "$usb_port" \
  >"$out/driver-kit.log" 2>&1 || problem "driver kit for $usb_printer" "$out/driver-kit.log"
timeout 120 bash "$root/standins/driver_kit/install-driver-kit.sh" "$tree" "$lan_printer" "$lan_port" \
  "$tree/monitor" "KR905 NX Driver" >>"$out/driver-kit.log" 2>&1 ||
  problem "driver kit for $lan_printer" "$out/driver-kit.log"
# Where each monitor's window opens (side by side), and the USB printer's monitor
# in the tray, so that it pops up on an error. The analyzer keeps both per printer.
little_endian() { local v; for v in "$@"; do printf '%02x%02x%02x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)); done; }
remember() {
  timeout 30 wine reg add "HKCU\\Software\\KR905\\Status Monitor\\$1" /v "$2" /t REG_BINARY /d "$3" /f >/dev/null 2>&1 ||
    problem "the monitor's $1 for $2 not set"
}
remember "Window Rectangles" "$usb_printer" "$(little_endian 40 80 526 476)"
remember "Window Rectangles" "$lan_printer" "$(little_endian 620 80 1106 476)"
remember "Display Choices" "$usb_printer" "$(little_endian 40008 0 40012)"  # start at logon off, tray mode
remember "Display Choices" "$lan_printer" "$(little_endian 40008 0 40010)"  # window mode

step "3. the status service \"$service_name\""
timeout 30 wine sc create "$service_name" binPath= "$(winepath -w "$tree/service/KR905HOST.exe")" \
  >"$out/service.log" 2>&1
timeout 30 wine sc start "$service_name" >>"$out/service.log" 2>&1 || problem "the service did not start" "$out/service.log"
sleep 1

step "4. the user starts KR905MON for the network printer"
# As a shortcut starts it: the command line unquoted (wine joins its arguments with
# spaces and would quote a single one that holds spaces).
read -ra command_line <<<"$lan_printer;$lan_port;drex;"
wine "$monitor" "${command_line[@]}" >"$out/monitor-user.log" 2>&1 &
user_monitor=$!
wait_window "$lan_title" viewable 30 || problem "no window \"$lan_title\"" "$out/monitor-user.log"
sleep 3  # a few polls
shot 1-user-monitor

step "5. a job of 8 labels for the USB printer: the language monitor starts KR905MON (lmex)"
timeout 60 wine "$lmsim" job "$monitor" "$usb_printer" "$usb_port" "$job_id" --pages 8 --document "Shipping labels" \
  >"$out/language-monitor.log" 2>&1 || problem "kr905lmsim job failed" "$out/language-monitor.log"
timeout 30 wine "$bench" scenario "$usb_port" "start 8 pages at 1 page/s" >>"$out/bench.log" 2>&1
wait_window "$usb_title" unmapped 20 || problem "the language monitor's KR905MON is not in the tray"
sleep 2
shot 2-job-printing

step "6. the labels run out: the monitor pops up"
timeout 30 wine "$bench" now "$usb_port" "labels out" >>"$out/bench.log" 2>&1
wait_window "$usb_title" viewable 10 || problem "the monitor did not pop up"
sleep 1.5
shot 3-labels-out

step "7. labels are loaded: the job goes on"
timeout 30 wine "$bench" now "$usb_port" "labels in" >>"$out/bench.log" 2>&1
sleep 2.5
shot 4-labels-loaded

# The spooler has sent the whole job while the printer still prints its last labels.
step "8. the job ends: the language monitor's start closes itself, the user's stays"
timeout 30 wine "$lmsim" notify "$usb_printer" "$usb_port" ended "$job_id" >>"$out/language-monitor.log" 2>&1 ||
  problem "kr905lmsim notify failed" "$out/language-monitor.log"
wait_window "$usb_title" "" 20 || problem "the language monitor's KR905MON did not close"
[ "$(window_state "$lan_title")" = viewable ] || problem "the user's KR905MON is gone"
shot 5-job-done

timeout 30 wine "$bench" log "$usb_port" >"$out/printer-log-usb.txt" 2>&1
timeout 30 wine "$bench" log "$lan_port" >"$out/printer-log-lan.txt" 2>&1
[ "$failures" -eq 0 ] || { echo "demo: $failures problem(s), see above and $out/*.log" >&2; exit 1; }

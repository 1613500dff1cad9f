#!/usr/bin/env bash
# The demo's steps inside a Wine session (started by tools/demo.sh):
#   demo-session.sh I686_TREE OUTPUT_DIR
# A simulated USB label printer prints a short job and runs out of labels; the
# status service, registered with the service control manager, reads it for the
# status pipe's client, which polls once a second like a monitor does. The
# replies are shown in a window and captured in a screenshot.
set -u
tree=$1
out=$2
bench="$tree/simulators/bench/kr905bench.exe"
client="$tree/tools/pipe_client/kr905pipe.exe"
service_name="KR905 Status Monitor Service"
printer="KR905 Demo Printer"

step() { echo "demo: $*"; }

step "starting the printer bench with a simulated USB printer on USB001"
wine "$bench" start >"$out/bench.log" 2>&1
wine "$bench" add-usb USB001 --model "KR905 LP" >>"$out/bench.log" 2>&1
wine "$bench" spooler-add "$printer" USB001 "KR905 LP Driver" --start-flag 0 >>"$out/bench.log" 2>&1
wine "$bench" scenario USB001 "idle 1s; print 3 pages at 1 page/s; labels out; wait 3s; recover" \
  >>"$out/bench.log" 2>&1

step "registering and starting \"$service_name\""
wine sc create "$service_name" binPath= "$(winepath -w "$tree/service/KR905HOST.exe")" >"$out/service.log" 2>&1
wine sc start "$service_name" >>"$out/service.log" 2>&1
sleep 1

step "polling the status pipe once a second for 10 s"
wine "$client" --printer "$printer" --port USB001 --repeat 10 --interval 1000 query \
  >"$out/status-replies.txt" 2>&1
wine "$bench" log USB001 >"$out/printer-log.txt" 2>&1

# The monitor grows into the status window; until then the replies are shown.
wine "$tree/monitor/KR905MON.exe" "$printer;USB001;drex" >"$out/monitor.log" 2>&1
wine notepad "$(winepath -w "$out/status-replies.txt")" >/dev/null 2>&1 &
viewer=$!
sleep 4
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/screenshot.png"
kill "$viewer" 2>/dev/null
wait "$viewer" 2>/dev/null

step "stopping the service and the bench"
wine sc stop "$service_name" >>"$out/service.log" 2>&1
sleep 1
wine sc delete "$service_name" >>"$out/service.log" 2>&1
wine "$bench" stop >>"$out/bench.log" 2>&1

grep -c '^reply 2 ' "$out/status-replies.txt" | sed 's/^/demo: status replies with data: /'

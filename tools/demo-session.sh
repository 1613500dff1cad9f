#!/usr/bin/env bash
# The demo's steps inside a Wine session (started by tools/demo.sh):
#   demo-session.sh I686_TREE OUTPUT_DIR
set -euo pipefail
tree=$1
out=$2

# The status service, started by hand for now: it grows into a registered service.
wine "$tree/service/KR905HOST.exe" >"$out/service.log" 2>&1 || true

# The monitor for a printer on a port; it grows into the status window.
wine "$tree/monitor/KR905MON.exe" "KR905 Demo Printer;USB001;drex" >"$out/monitor.log" 2>&1 &
monitor=$!
sleep 3
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/screenshot.png"
wait "$monitor" || true

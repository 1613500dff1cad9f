#!/usr/bin/env bash
# Runs a command inside a Wine session made for tests:
#   wine-session.sh [--display] PREFIX_DIR -- COMMAND [ARGS...]
# - PREFIX_DIR is a throwaway Wine prefix (inside the build tree, never ~/.wine),
#   created and configured on first use and reused after that;
# - one wineserver is kept alive for the whole command (Wine programs, services
#   and drivers in the prefix share it);
# - with --display, an Xvfb server is started for programs that open windows;
# - at the end exactly the processes this script started are stopped: the
#   prefix's wineserver (with every Wine process of this prefix) and Xvfb.
# The command's exit status is returned.
set -euo pipefail

want_display=0
if [ "${1:-}" = "--display" ]; then
  want_display=1
  shift
fi
if [ $# -lt 3 ] || [ "$2" != "--" ]; then
  echo "usage: wine-session.sh [--display] PREFIX_DIR -- COMMAND [ARGS...]" >&2
  exit 2
fi
prefix_dir=$1
shift 2

mkdir -p "$prefix_dir"
export WINEPREFIX
WINEPREFIX=$(cd "$prefix_dir" && pwd)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
logs="$WINEPREFIX.logs"
mkdir -p "$logs"

# `wine` (and Wine's own commands, which start `wine-stable`) pick the loader by
# the program's bitness; whether 32-bit programs can run is decided here once.
harness=$(cd "$(dirname "$0")" && pwd)
export PATH="$harness/bin:$PATH"
# shellcheck source=wine-loaders.sh
. "$harness/wine-loaders.sh"
export KR905_RUNS_32BIT
KR905_RUNS_32BIT=$(kr905_runs_32bit)
if [ "$KR905_RUNS_32BIT" != 1 ]; then
  echo "wine-session: this machine runs no 32-bit code: 32-bit programs and their tests are skipped"
fi

server_pid=""
xvfb_pid=""

# Processes of this prefix: every Wine process that this session started (the
# prefix belongs to the session), found by the WINEPREFIX in its environment.
prefix_processes() {
  local entry pid
  for entry in /proc/[0-9]*/environ; do
    pid=${entry#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    if { tr '\0' '\n' <"$entry"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
    fi
  done
}

stop_session() {
  local status=$?
  set +e
  if [ -n "$server_pid" ]; then
    # -k ends every process of this prefix, then the server itself.
    wineserver -k >>"$logs/wineserver.log" 2>&1
    for _ in $(seq 1 100); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    # A process that lost its server without noticing is ended by its id.
    for pid in $(prefix_processes); do
      [ "$pid" = "$BASHPID" ] || kill -9 "$pid" 2>/dev/null
    done
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  exit $status
}
trap stop_session EXIT
trap 'exit 130' INT TERM

# Bump when the configuration below changes, so that existing prefixes follow.
prefix_version=3
if [ ! -f "$WINEPREFIX/.kr905-ready" ]; then
  echo "wine-session: creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # wineboot starts a server of its own; wait for it to end before ours starts.
  if ! wineboot -i >"$logs/wineboot.log" 2>&1; then
    echo "wine-session: wineboot could not create the prefix; the first lines of $logs/wineboot.log:" >&2
    head -n 20 "$logs/wineboot.log" >&2
    exit 1
  fi
  wineserver -w
fi

# A server of an earlier, interrupted session may still run on this prefix.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true

# In a session of its own, so that a signal to the caller's process group does not
# end the server before the clean-up below has used it.
setsid wineserver -f -p >"$logs/wineserver.log" 2>&1 &
server_pid=$!
# Clients started before the server listens would start a server of their own.
server_socket="/tmp/.wine-$(id -u)/server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")/socket"
for _ in $(seq 1 100); do
  [ -S "$server_socket" ] && break
  sleep 0.1
done

if [ "$(cat "$WINEPREFIX/.kr905-ready" 2>/dev/null)" != "$prefix_version" ]; then
  {
    # Without a window manager every hide waits 2 s unless windows are unmanaged.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
    # A crashing test ends at once with its exception code instead of waiting in
    # the debugger or its crash dialog (both registry views: 32-bit programs read
    # the other one).
    for view in 64 32; do
      wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f /reg:$view || true
    done
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  } >"$logs/setup.log" 2>&1
  echo "$prefix_version" >"$WINEPREFIX/.kr905-ready"
fi

if [ "$want_display" = 1 ] && [ -z "${KR905_KEEP_DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "wine-session: Xvfb did not start (see $logs/xvfb.log)" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"
fi

export KR905_WINE_SESSION=1
set +e
"$@"
status=$?
set -e
exit $status

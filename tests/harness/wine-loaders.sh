# Sourced: which Wine loader runs which program.
#   kr905_pe_bitness FILE     32, 64, or nothing for a file that is not a PE image
#   kr905_wine64_loader       the 64-bit loader (Debian's /usr/lib/wine/wine64)
#   kr905_runs_32bit          1 where 32-bit Windows programs can run here, else 0
#                             (KR905_RUNS_32BIT when set, else the probe below)
#   kr905_kernel_runs_32bit   1 where the kernel starts a 32-bit Linux program, else 0
#                             (KR905_RUNS_32BIT when set): whether wine32 can work
#   kr905_skip_unless_runs FILE   ends a test script with 77 (ctest: skipped) when
#                             FILE is a 32-bit program and none can run here

KR905_WINE32=${KR905_WINE32:-/usr/lib/wine/wine}

kr905_pe_bitness() {
  local file=$1 offset machine
  [ -f "$file" ] || return 0
  [ "$(head -c 2 "$file" 2>/dev/null)" = MZ ] || return 0
  # e_lfanew at 0x3c; the COFF machine field follows the 4-byte "PE\0\0".
  offset=$(od -An -t u4 -j 60 -N 4 "$file" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 0
  machine=$(od -An -t x2 -j $((offset + 4)) -N 2 "$file" 2>/dev/null | tr -d ' ')
  case $machine in
    014c) echo 32 ;;
    8664 | aa64) echo 64 ;;
  esac
}

kr905_wine64_loader() {
  if [ -x /usr/lib/wine/wine64 ]; then
    echo /usr/lib/wine/wine64
  elif command -v wine64 >/dev/null 2>&1; then
    command -v wine64
  else
    # A Wine whose one `wine` command starts both kinds (WoW64 builds).
    PATH=$(kr905_path_without_harness) command -v wine
  fi
}

# The probe starts the 32-bit loader itself, a 32-bit Linux program: where the
# kernel runs no 32-bit code it cannot start.
kr905_runs_32bit() {
  if [ -n "${KR905_RUNS_32BIT:-}" ]; then
    echo "$KR905_RUNS_32BIT"
  elif [ -x "$KR905_WINE32" ] && "$KR905_WINE32" --version >/dev/null 2>&1; then
    echo 1
  else
    echo 0
  fi
}

# A 93-byte 32-bit Linux program that only ends with exit status 42 (an i386 ELF
# header, one program header, then mov eax,1; mov bl,42; int 0x80). A kernel
# without IA-32 emulation refuses it with "Exec format error".
kr905_kernel_runs_32bit() {
  if [ -n "${KR905_RUNS_32BIT:-}" ]; then
    echo "$KR905_RUNS_32BIT"
    return
  fi
  local probe status
  probe=$(mktemp "${TMPDIR:-/tmp}/kr905-probe32.XXXXXX")
  printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00''\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00''\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00''\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08''\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00''\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xb3\x2a\xcd\x80' >"$probe"
  chmod +x "$probe"
  "$probe" >/dev/null 2>&1
  status=$?
  rm -f "$probe"
  [ $status -eq 42 ] && echo 1 || echo 0
}

kr905_skip_unless_runs() {
  if [ "$(kr905_pe_bitness "$1")" = 32 ] && [ "$(kr905_runs_32bit)" != 1 ]; then
    echo "skipped: this machine runs no 32-bit code ($(basename "$1") is a 32-bit program)"
    exit 77
  fi
}

kr905_path_without_harness() {
  local dir out=""
  local IFS=:
  for dir in $PATH; do
    case $dir in */tests/harness/bin) continue ;; esac
    out=${out:+$out:}$dir
  done
  echo "$out"
}

#!/usr/bin/env bash
# Copies the stand-in libraries into a Wine prefix's system directories:
#   install-standins.sh PREFIX I686_BUILD_DIR [X86_64_BUILD_DIR]
# The i686 build goes where 32-bit programs look (syswow64 in a 64-bit prefix,
# system32 in a 32-bit one); the x86_64 build into system32.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: install-standins.sh PREFIX I686_BUILD_DIR [X86_64_BUILD_DIR]" >&2
  exit 2
fi
prefix=$1
i686_build=$2
x64_build=${3:-}

windows="$prefix/drive_c/windows"
if [ -d "$windows/syswow64" ]; then
  dir32="$windows/syswow64"
else
  dir32="$windows/system32"
fi

install_from() {
  local build=$1 target=$2
  cp "$build/standins/lan_library/wrxnwif_nus.dll" "$target/"
  if [ -f "$build/standins/print_monitor/bench_print_monitor.dll" ]; then
    cp "$build/standins/print_monitor/bench_print_monitor.dll" "$target/"
  fi
  echo "install-standins: $build -> $target"
}

install_from "$i686_build" "$dir32"
if [ -n "$x64_build" ]; then
  [ -d "$windows/syswow64" ] || { echo "install-standins: $prefix is not a 64-bit prefix" >&2; exit 1; }
  install_from "$x64_build" "$windows/system32"
fi

#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a fresh Debian machine.
# Does nothing when everything is there already; otherwise needs root (apt-get).
set -euo pipefail
# shellcheck source=../tests/harness/wine-loaders.sh
. "$(dirname "$0")/../tests/harness/wine-loaders.sh"

packages=(
  cmake ninja-build make g++ clang libclang-rt-14-dev clang-format clang-tidy
  nsis
  googletest libgtest-dev
  mingw-w64 g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  mingw-w64-i686-dev mingw-w64-x86-64-dev
  wine wine64
  xvfb xauth x11-apps x11-utils netpbm procps
  fp-utils locales
  python3 librsvg2-bin icoutils imagemagick
)
# 32-bit Wine runs the i686 build, but only where the kernel runs 32-bit code: on
# a machine that runs 64-bit code only, Debian's `wine` would take the 32-bit
# loader, which cannot start there, for every program.
runs_32bit=$(kr905_kernel_runs_32bit)
if [ "$runs_32bit" = 1 ]; then
  packages+=(wine32:i386)
else
  echo "install-deps.sh: this machine runs no 32-bit code: no 32-bit Wine (the i686 build's Wine tests are skipped)"
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$runs_32bit" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
echo "install-deps.sh: installing ${missing[*]}"
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"

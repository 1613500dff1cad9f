#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian
# machine (run as root). Safe to run again: apt-get skips what is there.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (apt-get needs it)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine runs the shipping i686 build.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -q
apt-get install -y -q --no-install-recommends \
  cmake ninja-build make g++ clang libclang-rt-14-dev \
  googletest libgtest-dev \
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
  mingw-w64-i686-dev mingw-w64-x86-64-dev \
  wine wine64 wine32:i386 \
  xvfb xauth x11-apps netpbm procps

#!/usr/bin/env bash
# Configures and builds the build trees below build/ (default: all of them):
#   native    the machine's g++: portable core and its unit tests
#   sanitize  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   i686      mingw-w64, 32-bit: the shipping Windows build and its Wine tests
#   x86_64    mingw-w64, 64-bit
#   fuzz      clang: the libFuzzer targets of the portable core, run briefly as tests
# and writes build/CTestTestfile.cmake, so that one ctest run covers every tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native sanitize i686 x86_64 fuzz)

configure() {
  local tree=$1
  shift
  cmake -S "$root" -B "$build/$tree" -G Ninja -DKR905_TEST_PREFIX="$tree." -DKR905_WERROR=ON "$@" >"$build/$tree.configure.log" 2>&1 ||
    { cat "$build/$tree.configure.log"; return 1; }
}

mkdir -p "$build"
for tree in "${trees[@]}"; do
  case $tree in
    native) configure native -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    sanitize) configure sanitize -DCMAKE_BUILD_TYPE=Debug -DKR905_SANITIZE=ON ;;
    i686) configure i686 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" ;;
    x86_64) configure x86_64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" ;;
    fuzz) configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
            -DCMAKE_CXX_COMPILER=clang++ -DKR905_FUZZ=ON ;;
    *) echo "build.sh: unknown tree '$tree'" >&2; exit 2 ;;
  esac
  echo "build.sh: building $tree"
  cmake --build "$build/$tree"
done

{
  echo "# One ctest run over every build tree that exists (written by tools/build.sh)."
  for tree in native sanitize i686 x86_64 fuzz; do
    if [ -f "$build/$tree/CTestTestfile.cmake" ]; then echo "subdirs(\"$tree\")"; fi
  done
} >"$build/CTestTestfile.cmake"

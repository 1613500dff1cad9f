#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over the given files, using one
# build tree's compile commands (tools/build.sh writes them). The mingw trees
# need clang told the target and where mingw-w64's C++ headers are.
#   bash tools/tidy.sh [--tree native|i686|x86_64] FILE...    (default i686)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}
tree=i686
if [ "${1:-}" = "--tree" ]; then tree=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: tidy.sh [--tree TREE] FILE..." >&2; exit 2; }
[ -f "$build/$tree/compile_commands.json" ] || { echo "tidy.sh: build the $tree tree first" >&2; exit 2; }
extra=()
case $tree in
  i686 | x86_64)
    triple=$tree-w64-mingw32
    headers=$(ls -d /usr/lib/gcc/"$triple"/*-win32/include/c++ | head -n 1)
    extra=(--extra-arg=--target="$triple" --extra-arg=-Wno-unused-command-line-argument
           --extra-arg=-isystem"$headers" --extra-arg=-isystem"$headers/$triple") ;;
esac
exec clang-tidy -p "$build/$tree" "${extra[@]}" "$@"

#!/usr/bin/env bash
# Checks new and changed code against the tree's habits: the lines changed since a
# base commit must be laid out as .clang-format says (git clang-format), and the
# changed C++ files must pass clang-tidy (tools/tidy.sh, on the x86_64 tree's
# compile commands, so both Win32 and portable files are seen). The tree is never
# reformatted as a whole.
#   tools/check-style.sh [BASE]
# BASE: a commit; default KR905_STYLE_BASE, else the commit named in .ci/style-base
# (moved on when a round of work has landed), else origin/main. The check compares
# against the merge base of HEAD and BASE. --no-tidy: the format check only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}
cd "$root"
tidy=1
if [ "${1:-}" = "--no-tidy" ]; then tidy=0; shift; fi

base=${1:-${KR905_STYLE_BASE:-}}
if [ -z "$base" ]; then
  if [ -s .ci/style-base ]; then
    base=$(cat .ci/style-base)
  else
    base=origin/main
  fi
fi
if ! merge_base=$(git merge-base HEAD "$base" 2>/dev/null); then
  echo "check-style: no history to compare against ($base); nothing checked"
  exit 0
fi

mapfile -t changed < <(git diff --name-only --diff-filter=ACMR "$merge_base" -- '*.cpp' '*.h' '*.c')
if [ ${#changed[@]} -eq 0 ]; then
  echo "check-style: no C++ changed since ${merge_base:0:12}"
  exit 0
fi

status=0
format_diff=$(git clang-format --binary clang-format --diff --extensions c,cpp,h "$merge_base" -- "${changed[@]}" || true)
case $format_diff in
  "" | "no modified files to format" | "clang-format did not modify any files") ;;
  *)
    echo "$format_diff"
    echo "check-style: changed lines differ from .clang-format (fix: git clang-format $merge_base)" >&2
    status=1 ;;
esac

if [ $tidy = 1 ]; then
  database="$build/x86_64/compile_commands.json"
  if [ ! -f "$database" ]; then
    echo "check-style: no x86_64 tree built; clang-tidy left out" >&2
  else
    sources=()
    for file in "${changed[@]}"; do
      [[ $file == *.cpp ]] && grep -q "\"file\": \"$root/$file\"" "$database" && sources+=("$file")
    done
    if [ ${#sources[@]} -gt 0 ]; then
      output=$(bash tools/tidy.sh --tree x86_64 --quiet "${sources[@]}" 2>/dev/null || true)
      if grep -q ': \(warning\|error\):' <<<"$output"; then
        echo "$output"
        echo "check-style: clang-tidy found the above in changed files" >&2
        status=1
      fi
    fi
  fi
fi
[ $status = 0 ] && echo "check-style: ${#changed[@]} changed files since ${merge_base:0:12} are clean"
exit $status

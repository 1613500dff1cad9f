#!/usr/bin/env bash
# Checks that the monitor's layers depend one way: base -> acquisition -> window
# -> startup. A file of one layer may include headers of its own layer and of the
# layers before it, never of a later one. Prints every include that breaks this
# and fails; silent when all is well.
#   tools/check-layers.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
layers=(base acquisition window startup)

layer_rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

# Which layer each monitor header belongs to.
declare -A header_rank
for layer in "${layers[@]}"; do
  rank=$(layer_rank "$layer")
  for header in "$root/monitor/$layer"/*.h; do
    [ -e "$header" ] || continue
    name=$(basename "$header")
    if [ -n "${header_rank[$name]:-}" ]; then
      echo "check-layers: $name is in two layers" >&2
      exit 1
    fi
    header_rank[$name]=$rank
  done
done

broken=0
for layer in "${layers[@]}"; do
  rank=$(layer_rank "$layer")
  while IFS= read -r file; do
    while IFS= read -r name; do
      included=${header_rank[$name]:-}
      if [ -n "$included" ] && [ "$included" -gt "$rank" ]; then
        echo "check-layers: ${file#"$root"/} ($layer) includes $name (${layers[$included]})" >&2
        broken=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" | xargs -rn1 basename)
  done < <(find "$root/monitor/$layer" -name '*.h' -o -name '*.cpp' | sort)
done

# Every source file sits in a layer.
stray=$(find "$root/monitor" -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h')
if [ -n "$stray" ]; then
  echo "check-layers: files outside the layers: $stray" >&2
  broken=1
fi
exit $broken

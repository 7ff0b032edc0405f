#!/usr/bin/env bash
# Dependencies point one way: base, then universe, ports, pairs and app on top.
# A file may include from its own folder, the folders below it and platform/;
# platform/ includes from none of them. Prints every include that points up.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(base universe ports pairs app)
rank() {
  local i
  for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done
  echo -1
}

bad=0
while IFS= read -r file; do
  folder=$(cut -d/ -f2 <<<"$file")
  own=$(rank "$folder")
  while IFS= read -r included; do
    target=$(cut -d/ -f1 <<<"$included")
    [[ $target == "$folder" ]] && continue
    if [[ $target == platform && $folder != platform ]]; then continue; fi
    theirs=$(rank "$target")
    ((theirs < 0)) && continue  # not one of ours
    if [[ $folder == platform ]] || ((theirs > own)); then
      echo "$file includes $included, which is above it"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find src -mindepth 2 -name '*.h' -o -mindepth 2 -name '*.cc' | sort)

if ((bad)); then
  echo "layers: includes that point upwards (see the README's Architecture section)"
  exit 1
fi
echo "layers: every include points downwards"

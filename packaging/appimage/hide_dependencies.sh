#!/usr/bin/env bash
# Runs a command where only the desktop's base set of libraries is left
# (base_libraries.sh): every other library of the machine, GTK's, GIO's and
# WebKit's modules and helpers among them, is gone from its view, as on a
# desktop without the .deb's dependencies. Needs root, for a mount
# namespace of its own.
#   hide_dependencies.sh COMMAND [ARGUMENTS...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
libdir=/usr/lib/x86_64-linux-gnu
view=$(mktemp -d)
trap 'rm -rf "$view"' EXIT
mkdir "$view/all" "$view/left"

# What is left: links, through a second view of the folder, to the base
# libraries under every name they have, to the desktop's GL drivers with
# what they link, and glibc's and the drivers' own folders.
"$here/base_libraries.sh" >"$view/base"
drivers=()
for name in libEGL_mesa.so.0 libGLX_mesa.so.0 dri/swrast_dri.so; do
  if [[ -e $libdir/$name ]]; then drivers+=("$libdir/$name"); fi
done
if ((${#drivers[@]})); then
  { realpath "${drivers[@]}"; ldd "${drivers[@]}" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' |
    xargs -r realpath; } >>"$view/base"
fi
find "$libdir" -maxdepth 1 \( -type f -o -type l \) -print | sort >"$view/names"
xargs -r realpath -m <"$view/names" | paste "$view/names" - |
  awk 'NR == FNR {base[$1]; next} ($2 in base) {print $1}' "$view/base" - |
  while read -r name; do ln -s "$view/all/${name##*/}" "$view/left/${name##*/}"; done
for folder in gconv dri; do
  if [[ -d $libdir/$folder ]]; then ln -s "$view/all/$folder" "$view/left/$folder"; fi
done

# In the namespace nothing but builtins runs after the last mount.
unshare --mount --propagation private -- bash -c '
  mount --bind "$1" "$2/all" && mount --bind "$2/left" "$1" || exit 1
  shift 2
  exec "$@"' hide "$libdir" "$view" "$@"

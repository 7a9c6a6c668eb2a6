#!/usr/bin/env bash
# Makes the AppImage: the runtime followed by a SquashFS image of a folder
# that holds AppRun, the desktop entry and icon, the program with the kind
# "appimage" recorded in it, and every library, module and helper it needs
# beyond the desktop's base set (base_libraries.sh), WebKit's helper
# processes and injected bundle included.
#   assemble.sh PROGRAM RUNTIME OUTPUT [NOTICES]
# COMPRESSION holds mksquashfs's options for the image's compression
# (appimage.cmake's CORVESSA_APPIMAGE_SQUASHFS), mksquashfs's own
# default when empty.
set -euo pipefail

program=${1:?usage: assemble.sh PROGRAM RUNTIME OUTPUT [NOTICES]}
runtime=${2:?}
output=${3:?}
notices=${4:-}
read -ra compression <<<"${COMPRESSION:-}"
here=$(cd "$(dirname "$0")" && pwd)
packaging=$(dirname "$here")
app_id=it.corvessa.desktop
libdir=/usr/lib/x86_64-linux-gnu
webkit=$libdir/webkit2gtk-4.1

root=$output.d
rm -rf "$root"
mkdir -p "$root/usr/bin" "$root/usr/lib/x86_64-linux-gnu" "$root/usr/share/glib-2.0/schemas"
trap 'rm -rf "$root"' EXIT
into=$root/usr/lib/x86_64-linux-gnu

# The program, its kind rewritten: everything else of the build stays as the
# .deb has it.
printf 'appimage' >"$root/kind"
truncate -s 16 "$root/kind"
objcopy --strip-all --update-section .corvessa_kind="$root/kind" "$program" "$root/usr/bin/corvessa"
rm "$root/kind"

# Modules and helpers, each at the path it has on this machine below usr/.
copy_tree() {
  local from=$1
  mkdir -p "$into/${from#"$libdir"/}"
  cp -a "$from/." "$into/${from#"$libdir"/}/"
}
copy_tree "$webkit"
rm -f "$into/webkit2gtk-4.1/MiniBrowser"
copy_tree "$libdir/gio/modules"
rm -f "$into/gio/modules/giomodule.cache"
copy_tree "$libdir/gdk-pixbuf-2.0/2.10.0/loaders"
copy_tree "$libdir/gtk-3.0/3.0.0/immodules"
copy_tree "$libdir/gtk-3.0/3.0.0/printbackends"

# Every library those link, but the base set, under the name they are
# linked by.
"$here/base_libraries.sh" >"$root/base"
mapfile -t elves < <(find "$root/usr" -type f \( -name '*.so' -o -perm -u+x \) -print)
ldd "${elves[@]}" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | sort -u >"$root/linked"
xargs -r realpath -m <"$root/linked" | paste "$root/linked" - |
  awk 'NR == FNR {base[$1]; next} !($2 in base) {print $1}' "$root/base" - |
  xargs -r cp -L -t "$into"
rm "$root/base" "$root/linked"

# The programs find the image's libraries from where they lie, and so does
# every library and module they load: an executable's DT_RPATH (unlike
# DT_RUNPATH) serves the whole process.
patchelf --force-rpath --set-rpath '$ORIGIN/../lib/x86_64-linux-gnu' "$root/usr/bin/corvessa"
for helper in "$into"/webkit2gtk-4.1/WebKit*Process; do
  patchelf --force-rpath --set-rpath '$ORIGIN/..' "$helper"
done

# WebKit looks for its helpers under a path fixed at its build: in the
# image's copy it becomes the same path relative to usr/, where AppRun runs
# the program ("/usr" and "././" have the same length).
for lib in "$into"/libwebkit2gtk-4.1.so.*; do
  python3 - "$lib" "$webkit" <<'PY'
import sys
path, fixed = sys.argv[1], sys.argv[2].encode()
data = open(path, 'rb').read()
relative = b'././' + fixed[len(b'/usr'):]
if fixed not in data:
    sys.exit(f'{path}: no {fixed.decode()} to make relative')
open(path, 'wb').write(data.replace(fixed, relative))
PY
done

# The module caches, their paths relative to usr/ too.
relative_cache() { sed "s|$root/usr/||g"; }
GDK_PIXBUF_MODULEDIR=$into/gdk-pixbuf-2.0/2.10.0/loaders \
  "$libdir/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders" | relative_cache \
  >"$into/gdk-pixbuf-2.0/2.10.0/loaders.cache"
"$libdir/libgtk-3-0/gtk-query-immodules-3.0" "$into"/gtk-3.0/3.0.0/immodules/*.so | relative_cache \
  >"$into/gtk-3.0/3.0.0/immodules.cache"
cp /usr/share/glib-2.0/schemas/*.xml "$root/usr/share/glib-2.0/schemas/"
glib-compile-schemas "$root/usr/share/glib-2.0/schemas"

# What a desktop and the AppImage tools look for at the root.
install -m 0755 "$here/AppRun" "$root/AppRun"
cp "$packaging/$app_id.desktop" "$root/$app_id.desktop"
cp "$packaging/icon.svg" "$root/$app_id.svg"
ln -s "$app_id.svg" "$root/.DirIcon"
mkdir -p "$root/usr/share/icons/hicolor/scalable/apps"
cp "$packaging/icon.svg" "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
if [[ -n $notices ]]; then
  cp "$notices" "$root/avvisi-terze-parti.txt"
  cp "$notices" "$root/usr/bin/avvisi-terze-parti.txt"
fi

mksquashfs "$root" "$output.squashfs" -noappend -quiet -no-progress -all-root \
  "${compression[@]}" >/dev/null
cat "$runtime" "$output.squashfs" >"$output.new"
rm "$output.squashfs"
chmod 0755 "$output.new"
mv "$output.new" "$output"

#!/usr/bin/env bash
# Checks the AppImage that `make package` left in the folder given: its
# runtime's options, its contents, its errors on a damaged file, and, as
# root, that it starts to a window where the .deb's dependencies are absent
# (hide_dependencies.sh), its WebKit processes running from the image.
set -euo pipefail

build=${1:?usage: check_appimage.sh BUILD_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob
images=("$build"/Corvessa-*-x86_64.AppImage)
[[ ${#images[@]} -eq 1 ]] || { echo "check_appimage: no single AppImage in $build" >&2; exit 1; }
appimage=$(realpath "${images[0]}")
echo "check_appimage: $appimage ($(stat -c %s "$appimage") bytes)"
fail() { echo "check_appimage: $*" >&2; exit 1; }

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
export TMPDIR=$work/tmp
mkdir "$TMPDIR"

# What the runtime mounts or extracts, left behind.
leftovers() { find "$TMPDIR" -mindepth 1 -maxdepth 1 -name '*Corvessa-*' -printf '%f '; }

# The image starts where the runtime says, and holds what a desktop and the
# program need at the places they look.
offset=$("$appimage" --appimage-offset)
[[ $(tail -c +$((offset + 1)) "$appimage" | head -c 4) == hsqs ]] || fail "no image at $offset"
(cd "$work" && "$appimage" --appimage-extract >/dev/null)
root=$work/squashfs-root
for file in AppRun it.corvessa.desktop.desktop it.corvessa.desktop.svg usr/bin/corvessa \
  usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess \
  usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitNetworkProcess \
  usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/injected-bundle/libwebkit2gtkinjectedbundle.so \
  usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache \
  usr/lib/x86_64-linux-gnu/gio/modules/libgiognutls.so \
  usr/share/glib-2.0/schemas/gschemas.compiled; do
  [[ -e $root/$file ]] || fail "the image lacks $file"
done
desktop-file-validate "$root/it.corvessa.desktop.desktop"

# Mounted, the image reads as extracting writes it, with many readers at
# once racing the runtime's own reads ahead: an image of the same files and
# the same runtime whose AppRun compares each file, in two orders at once.
cat >"$root/AppRun" <<'READERS'
#!/usr/bin/env bash
grep -q " $APPDIR fuse" /proc/mounts || exit 3
cd "$APPDIR" || exit 1
compare() {
  find . -type f -print0 | sort -z "$@" | xargs -0 -P 8 -I{} cmp -- {} "$COPY/{}"
}
compare & forward=$!
compare -r & backward=$!
wait $forward && wait $backward
READERS
readers=$work/readers.AppImage
head -c "$offset" "$appimage" >"$readers"
mksquashfs "$root" "$work/readers.squashfs" -noappend -quiet -no-progress -all-root \
  -comp lz4 -b 32K >/dev/null
cat "$work/readers.squashfs" >>"$readers" && rm "$work/readers.squashfs" && chmod +x "$readers"
status=0
COPY=$root "$readers" || status=$?
case $status in
  0) echo "check_appimage: the mounted image reads as the extracted one" ;;
  3) echo "check_appimage: no FUSE here: the mounted image is not compared" ;;
  *) fail "the mounted image reads otherwise than the extracted one (status $status)" ;;
esac
[[ -z $(leftovers) ]] || fail "readers: left behind: $(leftovers)"
rm -rf "$root" "$readers"

report() { env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$@"; }
# Mounted, and extracted on request: the same program, kind "appimage".
for mode in mount extract; do
  extract=0
  [[ $mode == extract ]] && extract=1
  out=$(APPIMAGE_EXTRACT_AND_RUN=$extract report "$appimage" --diagnostics)
  grep -qx "pacchetto: appimage" <<<"$out" || fail "$mode: no package kind appimage: $out"
  [[ -z $(leftovers) ]] || fail "$mode: left behind: $(leftovers)"
done

# A damaged file ends with a message and status 2, never a crash.
size=$(stat -c %s "$appimage")
damaged() {
  local name=$1 expected=$2 status=0
  shift 2
  "$@" >"$work/$name" && chmod +x "$work/$name"
  "$work/$name" --diagnostics 2>"$work/$name.err" >/dev/null || status=$?
  [[ $status -eq 2 ]] || fail "$name: status $status"
  grep -q "$expected" "$work/$name.err" || fail "$name: $(cat "$work/$name.err")"
  rm "$work/$name"
}
damaged truncated "troncata" head -c $((offset + (size - offset) / 2)) "$appimage"
damaged no-image "manca o è danneggiata" head -c "$offset" "$appimage"
[[ -z $(leftovers) ]] || fail "left behind: $(leftovers)"

if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; then
  echo "check_appimage: ok (no mount namespace here: no run without the .deb's dependencies)"
  exit 0
fi

# Without the .deb's dependencies the .deb's program cannot even load ...
if "$here/appimage/hide_dependencies.sh" "$build/app/corvessa" --diagnostics >/dev/null 2>&1; then
  fail "the .deb's program started without its dependencies: nothing was hidden"
fi
# ... and the AppImage starts to its window, WebKit's processes from the image.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
  "$1" "$2" >"$3/app.log" 2>&1 &
  started=$!
  window=$(timeout 120 xdotool search --sync --onlyvisible --name "^Corvessa\$" | head -n1)
  app=$([[ -n $window ]] && xdotool getwindowpid "$window")
  trap "[[ -n \$app ]] && kill \$app; wait \$started" EXIT
  [[ -n $app ]] || { echo "no window"; exit 1; }
  own=$(readlink "/proc/$app/exe")
  [[ $own == "$TMPDIR"/.mount_Corvessa-*/usr/bin/corvessa ||
    $own == "$TMPDIR"/Corvessa-*/usr/bin/corvessa ]] ||
    { echo "the window is not the image'\''s program: $own"; exit 1; }
  deadline=$((SECONDS + 60))
  until [[ $(pgrep -c -P "$app") -ge 2 ]] || ((SECONDS > deadline)); do sleep 0.2; done
  helpers=0
  for child in $(pgrep -P "$app"); do
    exe=$(readlink "/proc/$child/exe")
    case $exe in
      "$TMPDIR"/.mount_Corvessa-*/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKit*Process | \
        "$TMPDIR"/Corvessa-*/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKit*Process)
        helpers=$((helpers + 1)) ;;
      *) echo "a child runs from outside the image: $exe"; exit 1 ;;
    esac
  done
  [[ $helpers -ge 2 ]] || { echo "only $helpers WebKit processes"; exit 1; }
  echo "window $window, $helpers WebKit processes from the image"
' check "$here/appimage/hide_dependencies.sh" "$appimage" "$work" ||
  { cat "$work/app.log" >&2; fail "the AppImage did not start without the .deb's dependencies"; }
[[ -z $(leftovers) ]] || fail "left behind after the run: $(leftovers)"
echo "check_appimage: ok"

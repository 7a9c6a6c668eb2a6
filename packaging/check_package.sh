#!/usr/bin/env bash
# Checks the Debian package that `make package` left in the folder given:
# its files lie where Debian puts them, its desktop entry is valid, and the
# installed program prints its report with the package kind "deb". As root
# the package is installed and removed again; otherwise it is only extracted.
set -euo pipefail

build=${1:?usage: check_package.sh BUILD_FOLDER}
shopt -s nullglob
packages=("$build"/corvessa_*_amd64.deb)
[[ ${#packages[@]} -eq 1 ]] || { echo "check_package: no single package in $build" >&2; exit 1; }
deb=${packages[0]}
echo "check_package: $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected=(
  ./usr/bin/corvessa
  ./usr/share/applications/it.corvessa.desktop.desktop
  ./usr/share/icons/hicolor/scalable/apps/it.corvessa.desktop.svg
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/it.corvessa.desktop.png")
done
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$work/files"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
if ! diff -u "$work/expected" "$work/files"; then
  echo "check_package: the package's files differ from the expected ones" >&2
  exit 1
fi
dpkg-deb --field "$deb" Package Version Depends

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/it.corvessa.desktop.desktop"

if [[ $(id -u) -eq 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null
  trap 'dpkg --purge corvessa >/dev/null; rm -rf "$work"' EXIT
  program=/usr/bin/corvessa
else
  program=$work/root/usr/bin/corvessa
fi
# No display and no session bus: the report needs neither.
report=$(env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  "$program" --diagnostics)
echo "$report"
grep -qx "pacchetto: deb" <<<"$report" || { echo "check_package: no package kind deb" >&2; exit 1; }
echo "check_package: ok"

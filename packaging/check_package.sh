#!/usr/bin/env bash
# Checks the Debian package that `make package` left in the folder given:
# its files lie where Debian puts them, lintian finds no error in it, its
# desktop entry is valid, its notices name the Debian package of every
# library the program loads, and the installed program prints its report with
# the package kind "deb". As root the package is installed and removed again;
# otherwise it is only extracted.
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
  ./usr/share/corvessa/avvisi-terze-parti.txt
  ./usr/share/doc/corvessa/copyright
  ./usr/share/doc/corvessa/changelog.gz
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

lintian --fail-on error "$deb"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/it.corvessa.desktop.desktop"
# The launcher shows the product symbol itself.
cmp "$work/root/usr/share/icons/hicolor/scalable/apps/it.corvessa.desktop.svg" \
  "$(dirname "$0")/../web/src/assets/simbolo.svg"

# Every library the program loads comes from a Debian package that the
# notices name.
notices=$work/root/usr/share/corvessa/avvisi-terze-parti.txt
ldd "$work/root/usr/bin/corvessa" | awk '/=> \// {print $3}' | sort -u >"$work/libraries"
grep -o '(Debian: [^)]*)$' "$notices" | sed 's/^(Debian: //; s/)$//' | tr -d ' ' | tr ',' '\n' |
  sort -u >"$work/named"
# A library's path as dpkg may know it: as found, resolved, with or without
# the merged /usr.
while read -r library; do
  for path in "$library" "$(realpath "$library")"; do
    printf '%s\t%s\n' "$library" "$path"
    case $path in /usr/lib/*) printf '%s\t%s\n' "$library" "${path#/usr}" ;; /lib*) printf '%s\t%s\n' "$library" "/usr$path" ;; esac
  done
done <"$work/libraries" >"$work/spellings"
# One read of dpkg's file lists: each library and the first package found for it.
awk -F '\t' 'FNR == NR { want[$2] = want[$2] " " $1; next }
  ($0 in want) { package = FILENAME; sub(/.*\//, "", package); sub(/(:[^:]*)?\.list$/, "", package)
                 n = split(want[$0], libraries, " "); for (i = 1; i <= n; i++) print libraries[i] "\t" package }' \
  "$work/spellings" /var/lib/dpkg/info/*.list | sort -u -k1,1 >"$work/owners"
{
  cut -f1 "$work/owners" | comm -13 - "$work/libraries" | sed 's/$/ (no package)/'
  awk -F '\t' 'FNR == NR { named[$0]; next } !($2 in named) { print $1 " (" $2 ")" }' \
    "$work/named" "$work/owners"
} >"$work/unnamed"
if [[ -s $work/unnamed ]]; then
  echo "check_package: the notices miss these libraries:" >&2
  cat "$work/unnamed" >&2
  exit 1
fi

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

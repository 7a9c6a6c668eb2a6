#!/usr/bin/env bash
# Proves that the AppImage `make package` left in the folder given updates
# itself: it makes a second AppImage of the next version from it, signs that
# one's artefacts with the key the first was packaged with, serves them over
# HTTPS on 127.0.0.1 with a certificate authority of its own, and lets the
# first program find, refuse or install them under Xvfb with a session bus
# and a keyring (update_check/runs.sh). Needs root and a mount namespace: the
# authority is trusted, and a folder made read-only, inside one.
#   check_self_update.sh BUILD_FOLDER SECRET_KEY
set -euo pipefail

build=${1:?usage: check_self_update.sh BUILD_FOLDER SECRET_KEY}
key=$(realpath "${2:?usage: check_self_update.sh BUILD_FOLDER SECRET_KEY}")
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "check_self_update: $*" >&2; exit 1; }
shopt -s nullglob
images=("$build"/Corvessa-*-x86_64.AppImage)
[[ ${#images[@]} -eq 1 ]] || fail "no single AppImage in $build"
appimage=$(realpath "${images[0]}")

if [[ -z ${CORVESSA_UPDATE_NAMESPACE:-} ]]; then
  if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; then
    echo "check_self_update: skipped (needs root and a mount namespace)"
    exit 0
  fi
  exec unshare --mount --propagation private env CORVESSA_UPDATE_NAMESPACE=1 "$0" "$@"
fi

started=$SECONDS
work=$(mktemp -d)
site_pid=
cleanup() {
  local status=$?
  if [[ -n $site_pid ]]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
export TMPDIR=$work/tmp
mkdir "$TMPDIR"

# A's version, and B's: the next patch release, written with as many
# characters, so that B is A's program with only its version changed.
quiet() { env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$@"; }
version_of() { quiet "$1" --diagnostics | sed -n '1s/^Corvessa //p'; }
old=$(version_of "$appimage")
[[ $old =~ ^([0-9]+\.[0-9]+\.)([0-9]+)$ ]] || fail "no version from $appimage: $old"
new=${BASH_REMATCH[1]}$((BASH_REMATCH[2] + 1))
[[ ${#new} -eq ${#old} ]] || fail "$new is longer than $old"

# B: A's runtime, then A's image with the version changed in the program.
offset=$(quiet "$appimage" --appimage-offset)
(cd "$work" && quiet "$appimage" --appimage-extract >/dev/null)
python3 - "$work/squashfs-root/usr/bin/corvessa" "$old" "$new" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = open(path, 'rb').read()
if data.count(old) == 0:
    sys.exit(f'{path}: no {old.decode()}')
open(path, 'wb').write(data.replace(old, new))
PY
site=$work/site
mkdir -p "$site/stable"
b_name=Corvessa-$new-x86_64.AppImage
b=$site/stable/$b_name
mksquashfs "$work/squashfs-root" "$work/b.squashfs" -noappend -quiet -no-progress -all-root \
  -comp zstd -Xcompression-level 1 >/dev/null
rm -rf "$work/squashfs-root"
{ head -c "$offset" "$appimage"; cat "$work/b.squashfs"; } >"$b"
rm "$work/b.squashfs"
chmod 0755 "$b"
[[ $(version_of "$b") == "$new" ]] || fail "the second AppImage reports $(version_of "$b")"

# The authority, trusted here the way the system trusts its own, and the
# site's certificate for 127.0.0.1.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj /CN=corvessa-test-ca -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
  -keyout "$work/site.key" -out "$work/site.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$work/site.ext"
openssl x509 -req -in "$work/site.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 1 -extfile "$work/site.ext" -out "$work/site.pem" 2>/dev/null
bundle=/etc/ssl/certs/ca-certificates.crt
cat "$bundle" "$work/ca.pem" >"$work/bundle.pem"
mount --bind "$work/bundle.pem" "$bundle"

python3 "$here/update_check/update_site.py" "$site" "$work/site.pem" "$work/site.key" \
  "$work/port" 2>"$work/site.log" &
site_pid=$!
for _ in $(seq 200); do [[ -s $work/port ]] && break; sleep 0.05; done
[[ -s $work/port ]] || fail "the update site did not start: $(cat "$work/site.log")"
base=https://127.0.0.1:$(cat "$work/port")

# B's artefacts as the packaging step signs them.
"$here/appimage/sign.sh" "$b" "$new" "$base" "$key"
echo "check_self_update: $old -> $new, $(stat -c %s "$b") bytes, made in $((SECONDS - started)) s"

export CORVESSA_CHECK_WORK=$work CORVESSA_CHECK_SITE=$site CORVESSA_CHECK_BASE=$base
export CORVESSA_CHECK_KEY=$key CORVESSA_CHECK_OLD=$old CORVESSA_CHECK_NEW=$new
export CORVESSA_CHECK_APPIMAGE=$appimage CORVESSA_CHECK_DEB_PROGRAM=$(realpath "$build/app/corvessa")
export CORVESSA_TEST_TMP=$work
"$here/../app/testing/under_xvfb.sh" "$here/../libs/service/testing/keyring_session.sh" \
  "$here/update_check/runs.sh" || fail "see above"
echo "check_self_update: ok in $((SECONDS - started)) s"

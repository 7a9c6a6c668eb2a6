#!/usr/bin/env bash
# The runs of check_self_update.sh, on its display, session bus and keyring:
# the old AppImage A offered the new one B in each way the update site can
# go wrong, then as it should be, and the .deb's program offered B.
# Every refusal leaves A's file as it was, with nothing beside it or in the
# temporary folder, and the reason in the log.
set -euo pipefail

work=$CORVESSA_CHECK_WORK
stable=$CORVESSA_CHECK_SITE/stable
base=$CORVESSA_CHECK_BASE
key=$CORVESSA_CHECK_KEY
old=$CORVESSA_CHECK_OLD
new=$CORVESSA_CHECK_NEW
here=$(cd "$(dirname "$0")" && pwd)
window=$here/window.py
manifest=$base/stable/latest.json
b_name=Corvessa-$new-x86_64.AppImage
log=$XDG_DATA_HOME/it.corvessa.desktop/logs/corvessa.log
fail() { echo "check_self_update: $*" >&2; [[ -f $log ]] && sed 's/^/  log: /' "$log" >&2; exit 1; }
# The programs' own, which the display's and the bus's files stay out of.
export TMPDIR=$work/programs-tmp
mkdir "$TMPDIR"

# A as a user keeps it, in a folder of its own.
apps=$work/apps
mkdir "$apps"
a=$apps/Corvessa-$old-x86_64.AppImage
cp "$CORVESSA_CHECK_APPIMAGE" "$a"

# Signed in as far as the program can tell without an archive, so that its
# window shows the About page; the update site is the check's.
mkdir -p "$XDG_CONFIG_HOME/it.corvessa.desktop" "$HOME/Corvessa"
cat >"$XDG_CONFIG_HOME/it.corvessa.desktop/impostazioni.json" <<EOF
{"language": "it", "server_url": "https://127.0.0.1:9", "email": "prova@corvessa.test",
 "local_root": "$HOME/Corvessa", "welcome_shown": true, "update_site": "$base"}
EOF

# The good artefacts, kept for the cases that change them.
cp "$stable/latest.json" "$work/latest.json"
cp "$stable/$b_name.minisig" "$work/package.minisig"
other_key=$work/other.key
minisign -G -W -f -p "$work/other.pub" -s "$other_key" >/dev/null

signature_text() { base64 -w0 "$1"; }
# The package signature of B made with KEY for VERSION.
package_signature() {
  minisign -S -s "$1" -m "$stable/$b_name" -x "$work/sig" \
    -t "timestamp:$(date +%s)	file:$b_name	version:$2" </dev/null >/dev/null
  signature_text "$work/sig"
}
# Publishes the good manifest with SIGNATURE in its entries, signed by KEY.
publish() {
  python3 - "$work/latest.json" "$stable/latest.json" "$1" <<'PY'
import json, sys
record = json.load(open(sys.argv[1]))
for entry in record['platforms'].values():
    entry['signature'] = sys.argv[3]
json.dump(record, open(sys.argv[2], 'w'), indent=2)
PY
  minisign -S -s "$2" -m "$stable/latest.json" -x "$work/sig" \
    -t "timestamp:$(date +%s)	file:latest.json" </dev/null >/dev/null
  signature_text "$work/sig" >"$stable/latest.json.sig"
}
# The good signature with one byte of its Ed25519 signature changed: the
# right form and key id, the wrong bytes.
forged_signature() {
  python3 - "$work/package.minisig" <<'PY'
import base64, sys
lines = open(sys.argv[1], 'rb').read().split(b'\n')
raw = bytearray(base64.b64decode(lines[1]))
raw[20] ^= 0x01
lines[1] = base64.b64encode(bytes(raw))
sys.stdout.write(base64.b64encode(b'\n'.join(lines)).decode())
PY
}

app=
start() {
  rm -f "$log"
  "$1" >>"$work/program.out" 2>&1 &
  app=$!
}
stop() {
  if [[ -n $app ]]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  app=
}
trap stop EXIT
# Waits for a line of the log that holds TEXT.
logged() {
  local deadline=$((SECONDS + 60))
  until [[ -f $log ]] && grep -qF -- "$1" "$log"; do
    ((SECONDS < deadline)) || fail "not in the log within 60 s: $1"
    kill -0 "$app" 2>/dev/null || fail "the program ended: $(tail -5 "$work/program.out")"
    sleep 0.2
  done
}
# The log's line that holds TEXT, without its time.
reason() { grep -F -- "$1" "$log" | head -n1 | cut -d' ' -f2-; }
# The About page, once it offers B.
offered() {
  logged "aggiornamenti: disponibile la $new (canale stable, linux-x86_64-appimage)"
  "$window" press "Informazioni" || fail "no About page"
  "$window" shows "È disponibile la versione $new." || fail "$new not shown as available"
}
install() { "$window" press "Installa e riavvia" || fail "no install button"; }
alone() {
  local beside
  beside=$(find "$apps" -mindepth 1 -printf '%f ')
  [[ $beside == "$(basename "$a") " ]] || fail "$1: beside A: $beside"
}
# The runtime unmounts once the program's last process has gone.
no_leftovers() {
  local deadline=$((SECONDS + 30))
  until [[ -z $(find "$TMPDIR" -mindepth 1 -maxdepth 1 -print -quit) ]]; do
    ((SECONDS < deadline)) ||
      fail "$1: left in the temporary folder: $(find "$TMPDIR" -mindepth 1 -maxdepth 1 -printf '%f ')"
    sleep 0.2
  done
}
unchanged() {
  cmp -s "$a" "$CORVESSA_CHECK_APPIMAGE" || fail "$1: A's file changed"
  alone "$1"
  no_leftovers "$1"
}

rejected="aggiornamenti: manifesto $manifest rifiutato:"
not_installed="aggiornamento non installato:"
good=$(signature_text "$work/package.minisig")
# Refused by the check: nothing is offered.
refused_case() {
  local name=$1 expected=$2
  start "$a"
  logged "$expected"
  stop
  unchanged "$name"
  echo "check_self_update: $name: refused: $(reason "$expected")"
}
# Offered, and refused when installed; BEFORE runs just before the button
# is pressed, AFTER once the program is stopped.
refused_install() {
  local name=$1 expected=$2 before=${3:-true} after=${4:-true}
  start "$a"
  offered
  $before
  install
  logged "$expected"
  stop
  $after
  unchanged "$name"
  echo "check_self_update: $name: not installed: $(reason "$expected")"
}

publish "$(package_signature "$other_key" "$new")" "$other_key"
refused_case "manifest signed by another key" \
  "$rejected firma del manifesto: aggiornamento firmato con una chiave diversa da quella attesa"

wrong=${new%.*}.$((${new##*.} + 1))
publish "$(package_signature "$key" "$wrong")" "$key"
refused_case "package signed for another version" \
  "$rejected pacchetto per linux-x86_64-appimage: firmato per la versione Some(\"$wrong\"), il manifesto dice $new"

publish "$good" "$key"
head -c $((4 * 262144)) /dev/zero | tr '\0' ' ' >>"$stable/latest.json"
refused_case "manifest far over the limit" "aggiornamenti: $manifest: "

publish "$(forged_signature)" "$key"
refused_install "forged package signature" "$not_installed firma dell'aggiornamento non valida"

publish "$good" "$key"
echo "/stable/$b_name" >"$CORVESSA_CHECK_SITE/.cut"
refused_install "download cut short" "$not_installed"
rm "$CORVESSA_CHECK_SITE/.cut"

# Made read-only once the release is offered: one that is so from the start
# is offered for a manual installation.
read_only() { mount --bind "$apps" "$apps" && mount -o remount,bind,ro "$apps"; }
writable() { umount "$apps"; }
refused_install "folder not writable" "$not_installed creazione del file nuovo:" read_only writable

# The .deb's program is offered the same release for a manual installation
# and changes nothing.
deb=$CORVESSA_CHECK_DEB_PROGRAM
deb_before=$(sha256sum <"$deb")
start "$deb"
offered
"$window" shows "Scarica dal sito" || fail "deb: no download button"
DEADLINE=0 "$window" shows "Installa e riavvia" 2>/dev/null && fail "deb: offered to install itself"
stop
[[ $(sha256sum <"$deb") == "$deb_before" ]] || fail "deb: the program changed"
unchanged "deb installation"
echo "check_self_update: deb installation: manual"

# Installed: the file becomes B and the program restarts into it.
start "$a"
offered
install
logged "avvio di Corvessa $new (linux)"
[[ $(grep -cF "avvio di Corvessa $old (linux)" "$log") -eq 1 ]] || fail "the old program started again"
cmp -s "$a" "$stable/$b_name" || fail "A's file is not B"
[[ $(env -u DISPLAY "$a" --diagnostics | head -n1) == "Corvessa $new" ]] || fail "the file does not report $new"
alone installed
stop
no_leftovers installed
echo "check_self_update: installed: the program and its file report $new"

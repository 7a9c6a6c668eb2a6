#!/usr/bin/env bash
# Writes the signed update artefacts of an AppImage beside it: its minisign
# signature (prehashed, the trusted comment naming the version), the update
# manifest "latest.json" whose two Linux entries point at the AppImage under
# BASE/CHANNEL/, and the manifest's signature "latest.json.sig". Signatures
# inside the manifest and in "latest.json.sig" are base64 of the whole
# signature file, as the client reads them.
#   sign.sh APPIMAGE VERSION BASE SECRET_KEY
# CHANNEL (stable or beta, default stable) and VALID_DAYS (default 90) say
# where the manifest is published and how long it holds.
set -euo pipefail

appimage=${1:?usage: sign.sh APPIMAGE VERSION BASE SECRET_KEY}
version=${2:?}
base=${3%/}
key=${4:?}
channel=${CHANNEL:-stable}
valid_days=${VALID_DAYS:-90}
out=$(dirname "$appimage")
name=$(basename "$appimage")
now=$(date -u +%s)

# The key must have no password: nothing here can type one.
sign() {
  minisign -S -s "$key" -m "$1" -x "$2" -t "$3" </dev/null >/dev/null
}

sign "$appimage" "$appimage.minisig" "timestamp:$now	file:$name	version:$version"

python3 - "$out/latest.json" "$appimage" "$version" "$base/$channel/$name" "$channel" \
  "$now" "$valid_days" <<'PY'
import base64, hashlib, json, os, sys, time
manifest, appimage, version, url, channel, now, days = sys.argv[1:]
stamp = lambda t: time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(t))
with open(appimage + '.minisig', 'rb') as f:
    signature = base64.b64encode(f.read()).decode()
digest = hashlib.sha256()
with open(appimage, 'rb') as f:
    for piece in iter(lambda: f.read(1 << 20), b''):
        digest.update(piece)
entry = {'url': url, 'signature': signature, 'size': os.path.getsize(appimage),
         'sha256': digest.hexdigest()}
record = {'format': 1, 'channel': channel, 'version': version, 'pub_date': stamp(int(now)),
          'expires_at': stamp(int(now) + int(days) * 86400), 'notes': None, 'notes_i18n': {},
          'platforms': {'linux-x86_64-appimage': entry, 'linux-x86_64': entry}}
with open(manifest, 'w') as f:
    json.dump(record, f, indent=2)
    f.write('\n')
PY

sign "$out/latest.json" "$out/latest.json.minisig" "timestamp:$now	file:latest.json"
base64 -w0 "$out/latest.json.minisig" >"$out/latest.json.sig"
rm "$out/latest.json.minisig"

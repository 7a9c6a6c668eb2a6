#!/usr/bin/env bash
# Runs a test program against a real, unlocked GNOME keyring of its own.
# Meant to run inside `dbus-run-session`; exits 77 (skipped) when no keyring
# can be started here.
set -uo pipefail

skip() {
  echo "keyring tests skipped: $1"
  exit 77
}

command -v gnome-keyring-daemon >/dev/null || skip "gnome-keyring-daemon is not installed"
command -v dbus-send >/dev/null || skip "dbus-send is not installed"
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || skip "no session bus (run under dbus-run-session)"

tmp=${CORVESSA_TEST_TMP:-${TMPDIR:-/tmp}}
mkdir -p "$tmp"
home=$(mktemp -d "$tmp/keyring.XXXXXX") || skip "no temporary folder"
chmod 0700 "$home"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
  XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run
mkdir -p -m 0700 "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"

printf 'corvessa-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$home/daemon.log" 2>&1 &
daemon=$!
cleanup() {
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}
for _ in $(seq 100); do
  owned && break
  kill -0 "$daemon" 2>/dev/null || skip "gnome-keyring-daemon ended: $(tr '\n' ' ' <"$home/daemon.log")"
  sleep 0.05
done
owned || skip "gnome-keyring-daemon did not take the Secret Service name within 5 s"

CORVESSA_KEYRING_SESSION=1 "$@"

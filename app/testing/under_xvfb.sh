#!/bin/sh
# Runs a test on a display and a session bus of its own; skipped (77) where
# either cannot be had.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run missing: skipped"; exit 77; }
command -v dbus-run-session >/dev/null 2>&1 || { echo "dbus-run-session missing: skipped"; exit 77; }
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$@"

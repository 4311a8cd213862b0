#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked secret service (gnome-keyring),
# as a desktop session has. The keyring lives in a throw-away home so no user data is touched.
set -euo pipefail
if [ -z "${LV_IN_SESSION:-}" ]; then
  export LV_IN_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
export XDG_DATA_HOME="${LV_SESSION_HOME:-$(mktemp -d /tmp/lumenvale-session.XXXXXX)}"
export GNOME_KEYRING_CONTROL="$XDG_DATA_HOME/keyring-control"
mkdir -p "$GNOME_KEYRING_CONTROL"
# The keyring runs in the foreground of this script, so that it is ended by its own process id.
echo -n lumenvale-test | gnome-keyring-daemon --foreground --unlock --components=secrets \
  --control-directory="$GNOME_KEYRING_CONTROL" >/dev/null 2>&1 &
keyring=$!
# Ready once it owns the secret service's name on the session bus (a few tenths of a second).
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  kill -0 "$keyring" 2>/dev/null || break
  sleep 0.05
done
status=0
"$@" || status=$?
kill "$keyring" >/dev/null 2>&1 || true
wait "$keyring" 2>/dev/null || true
exit $status

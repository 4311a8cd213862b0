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
eval "$(echo -n lumenvale-test | gnome-keyring-daemon --unlock --components=secrets --control-directory="$GNOME_KEYRING_CONTROL" 2>/dev/null || true)" >/dev/null 2>&1 || true
status=0
"$@" || status=$?
pkill -f "gnome-keyring-daemon.*$GNOME_KEYRING_CONTROL" >/dev/null 2>&1 || true
exit $status

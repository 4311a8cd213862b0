#!/usr/bin/env bash
# Says whether the desktop session offers a keyring (a Secret Service on the session bus, running
# or started on demand). Without one the client still signs in, but cannot remember the sign-in.
# Exit status 0 when one is there; 1 (with a notice on standard error) when not.
set -uo pipefail
names=""
if command -v dbus-send >/dev/null 2>&1; then
  for method in ListNames ListActivatableNames; do
    names+=$(timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      "org.freedesktop.DBus.$method" 2>/dev/null || true)
  done
else
  echo "keyring check skipped: dbus-send is not installed" >&2
  exit 0
fi
if grep -q '"org.freedesktop.secrets"' <<<"$names"; then
  exit 0
fi
echo "No session keyring (Secret Service) found: signing in works, but the sign-in will not be remembered after the client quits." >&2
exit 1

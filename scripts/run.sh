#!/usr/bin/env bash
# Installs what is missing, builds, starts the reference service in demo mode on loopback and the
# desktop client pointed at it. On a machine without a display the client runs under a virtual
# display; pass --screenshot FILE to save a picture of the window and quit.
#
#   scripts/run.sh [--port PORT] [--demo-sign-in] [--route LOCATION] [--theme light|dark]
#                  [--screenshot FILE] [--screenshot-delay MS] [--window-size WxH]
#                  [--tab N] [--open-popup NAME] [--switcher-query TEXT]
#
# --demo-sign-in signs in with the demo account; --route opens a route once signed in
# (for example "/chat/<agentId>?name=<name>"); --theme shows a theme for this run only;
# --open-popup opens a dialog or popup by name once signed in (switcherPopup: the quick switcher,
# aboutDialog: the about box) and --switcher-query types into the quick switcher.
set -euo pipefail
cd "$(dirname "$0")/.."
PORT=5443
CLIENT_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --port) PORT="$2"; shift 2 ;;
    --screenshot|--screenshot-delay|--route|--theme|--sign-in|--window-size|--tab|--open-popup|--switcher-query)
      CLIENT_ARGS+=("$1" "$2"); shift 2 ;;
    --demo-sign-in) CLIENT_ARGS+=(--sign-in demo); export LUMENVALE_PASSWORD=demo12345; shift ;;
    *) CLIENT_ARGS+=("$1"); shift ;;
  esac
done

bash scripts/setup.sh
bash scripts/build.sh lumenvale lumenvale-server

DATA=run-data/server-$PORT
mkdir -p "$DATA" artifacts
LOG=run-data/server-$PORT.log
./build/server/lumenvale-server --port "$PORT" --data "$DATA" --demo >"$LOG" 2>&1 &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT

ORIGIN=""
for _ in $(seq 1 100); do
  ORIGIN=$(grep -o -m1 'listening on https://[^ ]*' "$LOG" | sed 's/listening on //' || true)
  [ -n "$ORIGIN" ] && break
  if ! kill -0 $SERVER_PID 2>/dev/null; then cat "$LOG"; echo "reference service failed to start"; exit 1; fi
  sleep 0.1
done
[ -n "$ORIGIN" ] || { cat "$LOG"; echo "reference service did not become ready"; exit 1; }
echo "Reference service: $ORIGIN (log: $LOG)"
grep -E 'Demo account|Pairing code' "$LOG" || true

# The development switch trusts the service's self-signed certificate for loopback only.
export LUMENVALE_DEV_ALLOW_UNTRUSTED_CERT=1
# Without a sound server (no microphone), a private one with a virtual microphone and output.
CLIENT=(bash scripts/virtual-audio.sh ./build/src/app/lumenvale --server "$ORIGIN" "${CLIENT_ARGS[@]}")
# Without a session keyring the sign-in works but is not remembered: say so before the client starts
# (the client tells the user too, when signing in).
KEYRING_CHECK=(bash -c 'bash scripts/keyring-check.sh || true; exec "$@"' keyring-check)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under a virtual display"
  bash scripts/with-session.sh "${KEYRING_CHECK[@]}" xvfb-run -a -s "-screen 0 1280x800x24" "${CLIENT[@]}"
else
  "${KEYRING_CHECK[@]}" "${CLIENT[@]}"
fi

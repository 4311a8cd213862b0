#!/usr/bin/env bash
# Runs a command with an audio server: the one of the session when there is one, otherwise a
# private PulseAudio server with a virtual output (null sink "lv_out") and a virtual microphone
# ("lv_mic", a null source: silence at the real rate), stopped when the command ends. On a machine
# without a microphone, press-to-talk then records and sends (silent) voice messages, and voice
# messages play into the null sink.
# Usage: scripts/virtual-audio.sh COMMAND [ARGS...]
set -euo pipefail
if pactl info >/dev/null 2>&1 || ! command -v pulseaudio >/dev/null 2>&1; then
  exec "$@"
fi
dir="$(mktemp -d "${TMPDIR:-/tmp}/lv-audio.XXXXXX")"
cat >"$dir/virtual.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=lv_out
load-module module-null-source source_name=lv_mic
set-default-sink lv_out
set-default-source lv_mic
PA
export XDG_RUNTIME_DIR="$dir" PULSE_SERVER="unix:$dir/pulse/native" PULSE_COOKIE="$dir/cookie"
pulseaudio -n -F "$dir/virtual.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  >"$dir/pulseaudio.log" 2>&1 &
pa=$!
cleanup() { kill "$pa" 2>/dev/null || true; wait "$pa" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
for _ in $(seq 50); do [ -S "$dir/pulse/native" ] && break; sleep 0.1; done
echo "[audio] virtual microphone lv_mic and output lv_out on PULSE_SERVER=$PULSE_SERVER"
"$@"

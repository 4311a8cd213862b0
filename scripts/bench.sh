#!/usr/bin/env bash
# Builds the benchmarks (in ./build, optimised with debug information; they are not part of the
# default build, so the test command does not compile them) and runs them. Figures vary with machine load:
# run on a quiet machine. Pass names to run only some: scripts/bench.sh text_rules chat
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/node-setup.sh
ALL=(text_rules message_store chat signalr_parse signalr_flood hub_fanout request_bodies startup downloads audio recording
     chat_screen archive meeting search todo)
WANT=("$@")
[ ${#WANT[@]} -gt 0 ] || WANT=("${ALL[@]}")
bash scripts/build.sh lumenvale lumenvale-server bench_text_rules bench_message_store bench_chat \
  bench_signalr_parse bench_signalr_flood bench_hub_fanout bench_request_bodies bench_startup bench_empty_quick \
  bench_download_memory bench_audio_encode bench_recording_crash bench_chat_screen bench_archive bench_meeting_room \
  bench_search bench_todo
export LUMENVALE_BUILD_DIR="$PWD/build"
B=build/bench
for name in "${WANT[@]}"; do
  echo "== $name"
  case "$name" in
    text_rules) "$B/text_rules/bench_text_rules" ;;
    message_store) "$B/message_store/bench_message_store" ;;
    chat) "$B/chat/bench_chat" ;;
    signalr_parse) "$B/signalr/bench_signalr_parse" ;;
    signalr_flood) bash scripts/with-session.sh "$B/signalr/bench_signalr_flood" ;;
    hub_fanout) "$B/server/bench_hub_fanout" ;;
    request_bodies) "$B/server/bench_request_bodies" ;;
    startup) bash scripts/with-session.sh "$B/startup/bench_startup" 7 ;;
    downloads) "$B/downloads/bench_download_memory" 512 ;;
    audio) "$B/audio/bench_audio_encode" 3 ;;
    recording) "$B/recording/bench_recording_crash" 100 60 ;;
    chat_screen) bash scripts/with-session.sh "$B/chat_screen/bench_chat_screen" 2000 ;;
    archive) bash scripts/with-session.sh "$B/archive/bench_archive" 2000 ;;
    meeting) bash scripts/with-session.sh "$B/meeting/bench_meeting_room" 2000 ;;
    search) "$B/search/bench_search" 100000 ;;
    todo) bash scripts/with-session.sh "$B/todo/bench_todo" ;;
    *) echo "unknown benchmark: $name"; exit 2 ;;
  esac
done

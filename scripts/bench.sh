#!/usr/bin/env bash
# Builds the benchmarks optimised (./build-release) and runs them. Figures vary with machine load:
# run on a quiet machine. Pass names to run only some: scripts/bench.sh text_rules chat
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/node-setup.sh
if [ ! -f build-release/build.ninja ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
ALL=(text_rules message_store chat signalr_parse signalr_flood hub_fanout startup)
WANT=("$@")
[ ${#WANT[@]} -gt 0 ] || WANT=("${ALL[@]}")
cmake --build build-release --target lumenvale lumenvale-server bench_text_rules bench_message_store bench_chat \
  bench_signalr_parse bench_signalr_flood bench_hub_fanout bench_startup bench_empty_quick
export LUMENVALE_BUILD_DIR="$PWD/build-release"
B=build-release/bench
for name in "${WANT[@]}"; do
  echo "== $name"
  case "$name" in
    text_rules) "$B/text_rules/bench_text_rules" ;;
    message_store) "$B/message_store/bench_message_store" ;;
    chat) "$B/chat/bench_chat" ;;
    signalr_parse) "$B/signalr/bench_signalr_parse" ;;
    signalr_flood) bash scripts/with-session.sh "$B/signalr/bench_signalr_flood" ;;
    hub_fanout) "$B/server/bench_hub_fanout" ;;
    startup) bash scripts/with-session.sh "$B/startup/bench_startup" 7 ;;
    *) echo "unknown benchmark: $name"; exit 2 ;;
  esac
done

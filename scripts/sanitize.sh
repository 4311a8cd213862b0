#!/usr/bin/env bash
# Builds the whole client (core, views, tests) with AddressSanitizer and UndefinedBehaviorSanitizer
# in ./build-asan and runs the named suites under them (default: the meeting suites, which drive
# the room from creation to its end). A finding fails the run with the sanitizer's report.
#   scripts/sanitize.sh                      # the meeting suites
#   scripts/sanitize.sh 'tst_chat|tst_ui_chat' # any CTest name pattern
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PATTERN="${1:-tst_meeting|tst_ui_meeting_room|tst_ui_meeting_e2e|tst_meeting_road}"
mkdir -p build-asan
exec 9>build-asan/.build.lock
flock 9
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENVALE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
fi
targets=$(ctest --test-dir build-asan -N -R "$PATTERN" 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')
cmake --build build-asan -- ${targets:-all} lumenvale lumenvale-server
# Leaks of Qt's own singletons at exit are not findings; memory errors and undefined behaviour are.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec bash scripts/with-session.sh ctest --test-dir build-asan --output-on-failure -R "$PATTERN" -j1

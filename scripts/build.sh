#!/usr/bin/env bash
# Configures (once) and builds into ./build with Ninja. Extra arguments are build targets.
set -euo pipefail
cd "$(dirname "$0")/.."
# One build at a time in the one build folder (Ninja runs must not overlap).
exec 9>"${TMPDIR:-/tmp}/lumenvale-build.lock"
flock 9
export LV_BUILD_LOCK_HELD=1
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DLUMENVALE_WERROR=ON
fi
cmake --build build -- "$@"

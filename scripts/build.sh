#!/usr/bin/env bash
# Configures (once) and builds into ./build with Ninja. Extra arguments are build targets.
set -euo pipefail
cd "$(dirname "$0")/.."
# One build at a time in the one build folder (Ninja runs must not overlap). The lock is the build
# folder's own: a build in another checkout never waits on this one.
mkdir -p build
exec 9>build/.build.lock
flock 9
export LV_BUILD_LOCK_HELD=1
# A build folder configured for another source tree (a copied checkout) is configured afresh.
if [ -f build/CMakeCache.txt ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" build/CMakeCache.txt; then
  echo "[build] the build folder belongs to another source tree: configuring afresh"
  rm -rf build/CMakeCache.txt build/CMakeFiles build/build.ninja
fi
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DLUMENVALE_WERROR=ON
fi
cmake --build build -- "$@"

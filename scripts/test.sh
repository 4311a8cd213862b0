#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/node-setup.sh
bash scripts/build.sh
exec bash scripts/with-session.sh ctest --test-dir build --output-on-failure -j2 "$@"

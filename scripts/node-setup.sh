#!/usr/bin/env bash
# Installs the pinned Node packages used by the conformance tests (from the lock file).
set -euo pipefail
cd "$(dirname "$0")/.."
for dir in tests/node; do
  if [ -f "$dir/package-lock.json" ]; then
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done

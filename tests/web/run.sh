#!/usr/bin/env bash
# The page in headless Chromium: builds it (the web preset, into build/web/),
# the native recording tool it is compared with (the release preset) when it
# is not built yet, installs playwright-core from the lock file and runs the
# tests with node's test runner.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps --web
jobs=$(nproc)
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
if [ ! -x build/bin/record ]; then
  scripts/install-deps
  cmake --preset release >/dev/null
  cmake --build --preset release --target record -j "$jobs"
fi
cd tests/web
npm ci --no-audit --no-fund --loglevel=error
node --test --test-concurrency=1 page.test.mjs

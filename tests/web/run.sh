#!/usr/bin/env bash
# The page in headless Chromium and headless Firefox ESR: builds it (the web
# preset, into build/web/), the native recording tool it is compared with (the
# release preset) when it is not built yet, installs playwright-core (which
# drives Chromium) and ws (WebDriver BiDi to Firefox's remote port) from the
# lock file and runs the tests with node's test runner.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps --web
jobs=$(nproc)
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
if [ ! -x build/bin/kelvast-record ]; then
  scripts/install-deps
  cmake --preset release >/dev/null
  cmake --build --preset release --target kelvast-record -j "$jobs"
fi
# playwright-core, which drives Chromium here, needs Node.js 20 or later and
# npm (Debian 12's own Node.js is 18).
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ] || ! command -v npm >/dev/null; then
  echo "tests/web/run.sh: needs Node.js 20 or later with npm on the PATH" >&2
  exit 1
fi
cd tests/web
npm ci --no-audit --no-fund --loglevel=error
node --test --test-concurrency=1 page.test.mjs firefox.test.mjs

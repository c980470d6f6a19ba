#!/usr/bin/env bash
# Runs every test of the page: the node logic tests and the end-to-end test
# in Debian's Chromium against the launcher.
#
#   tests/page/run.sh [launcher]     default: build/native/vorbelune
#
# The launcher may also be tests/page/fake_launcher.mjs, the stand-in server.
# Installs what is missing (Debian's chromium, playwright-core from the lock
# file) and is quick when everything is there. Exits non-zero on any failure.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
LAUNCHER=${1:-$ROOT/build/native/vorbelune}
case "$LAUNCHER" in /*) ;; *) LAUNCHER="$PWD/$LAUNCHER" ;; esac

if ! command -v node >/dev/null 2>&1; then
  echo "run.sh: node (v20 or later) is required" >&2
  exit 2
fi
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  echo "run.sh: node v20 or later is required, found $(node --version)" >&2
  exit 2
fi

if [ ! -x /usr/bin/chromium ] && ! command -v chromium >/dev/null 2>&1; then
  echo "run.sh: installing Debian's chromium" >&2
  export DEBIAN_FRONTEND=noninteractive
  timeout 600 apt-get update -qq
  # fonts-liberation is only recommended, but without a font the screenshots
  # show no text.
  timeout 900 apt-get install -y -qq --no-install-recommends chromium fonts-liberation >/dev/null
fi

"$HERE/install.sh"

if [ ! -e "$LAUNCHER" ]; then
  echo "run.sh: launcher not found at $LAUNCHER; the end-to-end test will fail" >&2
fi

cd "$ROOT"
export VORBELUNE_LAUNCHER="$LAUNCHER"
status=0
timeout 600 node --test --test-reporter=spec tests/page/logic/*.test.mjs tests/page/client/*.test.mjs || status=1
# The end-to-end files one at a time: each starts real launchers, which all try
# the fixed port first and would take one another's starts for hand-overs.
timeout 900 node --test --test-reporter=spec --test-concurrency=1 tests/page/e2e/*.test.mjs || status=1
exit $status

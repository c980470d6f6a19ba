#!/usr/bin/env bash
# Installs the page tests' npm packages from the lock file (playwright-core,
# axe-core), only when an installed one differs from it. Needs the registry the
# first time; quick when everything is there.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! (cd "$HERE" && node -e '
  const lock = require("./package-lock.json").packages;
  const same = (name) => lock[`node_modules/${name}`].version === require(`./node_modules/${name}/package.json`).version;
  process.exit(["playwright-core", "axe-core"].every(same) ? 0 : 1);' 2>/dev/null); then
  echo "install.sh: npm ci in tests/page" >&2
  (cd "$HERE" && timeout 600 npm ci --no-audit --no-fund --loglevel=error)
fi

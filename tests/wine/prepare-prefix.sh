#!/bin/sh
# Makes the Wine prefix that every Windows test of this run shares; wineboot of a
# fresh prefix takes several seconds, so it is done once, not per test.
set -eu
prefix="$1"
# A wineserver of an earlier run may still be winding down in the old prefix.
if [ -d "$prefix" ]; then
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  WINEPREFIX="$prefix" timeout 60 wineserver --wait 2>/dev/null || true
fi
rm -rf "$prefix"
mkdir -p "$prefix"
log="$prefix.log"
if ! WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 150 wineboot --init >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
WINEPREFIX="$prefix" timeout 60 wineserver --wait
echo "wine prefix ready: $prefix"

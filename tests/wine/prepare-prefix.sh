#!/bin/sh
# Makes the Wine prefix that every Windows test of this run shares; wineboot of a
# fresh prefix takes several seconds, so it is done once, not per test.
set -eu
prefix="$1"
rm -rf "$prefix"
mkdir -p "$prefix"
WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 150 wineboot --init >/dev/null 2>&1
WINEPREFIX="$prefix" timeout 60 wineserver --wait
echo "wine prefix ready: $prefix"

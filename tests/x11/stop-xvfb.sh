#!/bin/sh
# Stops what start-xvfb.sh started, once the Wine programs that drew on it are gone.
set -eu
state="$1"
prefix="$2"
[ -f "$state/pid" ] || exit 0
# The Wine desktop of this run lives on the display; let it end first.
WINEPREFIX="$prefix" timeout 30 wineserver --wait 2>/dev/null || WINEPREFIX="$prefix" wineserver --kill 2>/dev/null || true
pid=$(cat "$state/pid")
kill "$pid" 2>/dev/null || true
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
rm -rf "$state"
echo "Xvfb stopped"

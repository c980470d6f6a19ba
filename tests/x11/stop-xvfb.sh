#!/bin/sh
# Ends what start-xvfb.sh started: the Wine session with every program still in
# it, then the X server.
#   stop-xvfb.sh STATE_DIR WINEPREFIX
set -eu
state="$1"
prefix="$2"
[ -f "$state/pid" ] || exit 0
WINEPREFIX="$prefix" timeout 30 wineserver --kill 2>/dev/null || true
WINEPREFIX="$prefix" timeout 30 wineserver --wait 2>/dev/null || true
pid=$(cat "$state/pid")
kill "$pid" 2>/dev/null || true
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
rm -rf "$state"
echo "Wine session and Xvfb stopped"

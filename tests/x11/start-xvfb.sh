#!/bin/sh
# Starts an X server for the Windows tests on a display nobody uses, and leaves
# its number and process id in STATE_DIR for the tests and for stop-xvfb.sh.
set -eu
state="$1"
rm -rf "$state"
mkdir -p "$state"
# Xvfb picks the free display itself and writes its number to the descriptor.
# Its own output goes to a file: ctest waits for a test's pipes to close.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
  3>"$state/display" </dev/null >"$state/xvfb.log" 2>&1 &
echo $! >"$state/pid"
tries=0
until [ -s "$state/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$state/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "Xvfb on :$(cat "$state/display"), process $(cat "$state/pid")"

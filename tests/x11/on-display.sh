#!/bin/sh
# Runs a command on the X server that start-xvfb.sh left in STATE_DIR.
set -eu
state="$1"
shift
DISPLAY=":$(cat "$state/display")"
export DISPLAY
exec "$@"

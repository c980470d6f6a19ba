#!/bin/sh
# Starts the session that every Windows test of a run shares: an X server on a
# display nobody uses, and on it a Wine server with Wine's services and desktop.
# Their number, process id and logs stay in STATE_DIR for the tests and for
# stop-xvfb.sh.
#   start-xvfb.sh STATE_DIR WINEPREFIX OPEN_DESKTOP_EXE
#
# Started here, with their output sent to a log, the services and the desktop
# hold no test's output open: started by the first test program instead, they
# would keep its pipes, and ctest would take that test to last as long as the
# whole session. The desktop also takes its display from whoever starts it.
set -eu
state="$1"
prefix="$2"
open_desktop="$3"
rm -rf "$state"
mkdir -p "$state"
# Xvfb picks the free display itself and writes its number to the descriptor.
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
DISPLAY=":$(cat "$state/display")"
WINEPREFIX="$prefix"
WINEDEBUG=-all
export DISPLAY WINEPREFIX WINEDEBUG
setsid wineserver --persistent --foreground </dev/null >"$state/wine.log" 2>&1 &
timeout 120 wine "$open_desktop" </dev/null >>"$state/wine.log" 2>&1
echo "Xvfb on $DISPLAY, process $(cat "$state/pid"); Wine's desktop on it"

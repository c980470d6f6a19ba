#!/bin/sh
# Starts a launcher built by `make run` (or `make run GAME=...`) as the user who
# asked for it. Browsers refuse to run as root, so under sudo the launcher runs
# as the account that called sudo, with that account's display; run directly
# as root, it says so and how to run it as a user instead.
#   scripts/run.sh <program>
set -eu
program="$1"
quit_line="To quit: the game's own Quit, or Ctrl+C here; with no page open it ends by itself after three minutes."

if [ "$(id -u)" != 0 ]; then
  echo "$quit_line"
  exec "$program"
fi
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  if ! runuser -u "$SUDO_USER" -- test -x "$program"; then
    echo "$SUDO_USER may not run $program (is the checkout in a folder only root may enter?)." >&2
    echo "Clone it somewhere of $SUDO_USER's own and run make run there, without sudo." >&2
    exit 1
  fi
  echo "Running $(basename "$program") as $SUDO_USER, who called sudo (browsers refuse to run as root)."
  echo "$quit_line"
  # runuser keeps what sudo passed on (the display, $BROWSER, the language)
  # and gives the account its own home, where the saves' fallback folder is.
  exec runuser -u "$SUDO_USER" -- "$program"
fi
cat >&2 <<TEXT
This is root's session: Chromium, Chrome and Edge refuse to run as root, so no
game window may open. Run the game as your own user instead:
    make run                 (it asks for sudo only to install what is missing)
or, from root's shell:  sudo -u <your user> $program
TEXT
echo "$quit_line"
exec "$program"

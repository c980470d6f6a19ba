#!/bin/sh
# A game's settings are checked when the build is configured, on every preset:
# each case changes one thing of examples/paires's settings and expects the
# configure to stop with its message (or, for the default icon, to go on and
# say so).
#   settings_checks.sh <source folder> <scratch folder>
set -eu
source="$1"
scratch="$2"
failed=0

# case <what> <expected message> <sed script for game.ini> [<page text>]
case_() {
  what="$1" expected="$2" edit="$3" page="${4:-}"
  rm -rf "$scratch/game" "$scratch/build"
  cp -r "$source/examples/paires" "$scratch/game"
  sed -i "$edit" "$scratch/game/game.ini"
  if [ -n "$page" ]; then printf '%s\n' "$page" >"$scratch/game/page/index.html"; fi
  if cmake -S "$source" -B "$scratch/build" -G Ninja -DVORBELUNE_TESTS=OFF \
       -DVORBELUNE_GAME="$scratch/game/game.ini" >"$scratch/log" 2>&1; then
    status=configured
  else
    status=stopped
  fi
  # CMake wraps long messages: compare with the lines joined.
  if ! tr -s ' \n' ' ' <"$scratch/log" | grep -qF -- "$expected"; then
    echo "FAIL: $what ($status): no \"$expected\" in:" >&2
    cat "$scratch/log" >&2
    failed=1
  elif [ "$status" = configured ] && [ "$what" != "the default icon, asked for" ]; then
    echo "FAIL: $what: the configure went on" >&2
    failed=1
  fi
}

mkdir -p "$scratch"
case_ "a name with a blank" 'name (VORBELUNE_APP_NAME) is "Les Paires": one word of letters, digits, - and _' \
  's/^name .*/name = Les Paires/'
case_ "a page without the placeholder" 'lacks <!--ZARN_TOKEN-->: put it in its <head>' \
  's/^x//' '<!doctype html><html><head><title>Paires</title></head><body></body></html>'
case_ "no icon line" 'no icon. Give one (icon = Paires.ico' '/^icon/d'
case_ "an icon that is not there" 'missing.ico does not exist' 's/^icon .*/icon = missing.ico/'
case_ "the default icon, asked for" "Paires has no icon of its own" 's/^icon .*/icon = default/'
case_ "a missing key" '"save = ..." is missing' '/^save/d'
case_ "an unknown key" 'unknown key "colour"' '$a colour = blue'
case_ "a port out of range" 'port (VORBELUNE_DEFAULT_PORT) is "80": a port from 1024 to 65535' 's/^port .*/port = 80/'
case_ "a version of two numbers" 'version (VORBELUNE_VERSION) is "1.0": three numbers' 's/^version .*/version = 1.0/'
exit $failed

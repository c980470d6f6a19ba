#!/bin/sh
# The README's commands for shipping another game, run as written on the game
# of examples/paires: its launcher and page built into build/Paires, the game
# run (a stand-in browser saves, and the second run finds the save), and its
# archive and setup program made into dist/, where the Windows test that
# follows installs them.
#   readme_commands.sh <source folder>
set -eu
cd "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
settings=examples/paires/game.ini
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

make game GAME=$settings >"$scratch/game.log" 2>&1 || { cat "$scratch/game.log" >&2; exit 1; }
[ -x build/Paires/paires ] || fail "make game made no build/Paires/paires"
cmp -s build/Paires/Paires.html build/Paires/page/Paires.html || fail "the inlined page is not beside the program"
grep -q 'class LauncherClient' build/Paires/Paires.html || fail "the launcher client was not inlined into the page"
rm -rf build/Paires/Data

# Two runs: the first saves, the second finds the save, both as this test's
# own user (under sudo, make run would hand the launcher to the caller, who
# may not write this test's files).
player="$(pwd)/tests/kit/player.py"
for run in first second; do
  document='{"best": 12}'
  [ "$run" = second ] && document=""
  env -u SUDO_USER DOCUMENT="$document" RECORD="$scratch/$run" BROWSER="$player" \
    timeout 60 make run GAME=$settings >"$scratch/run.log" 2>&1 || { cat "$scratch/run.log" >&2; fail "make run ($run)"; }
  grep -q '^To quit: ' "$scratch/run.log" || fail "make run ($run) did not say how to quit"
  printf 'Paires\n{"best": 12}\n' | cmp -s - "$scratch/$run" || fail "the $run run's page and save: $(cat "$scratch/$run" 2>&1)"
done
[ "$(cat build/Paires/Data/paires.json)" = '{"best": 12}' ] || fail "no save in build/Paires/Data/paires.json"

make dist GAME=$settings >"$scratch/dist.log" 2>&1 || { cat "$scratch/dist.log" >&2; exit 1; }
for file in dist/Paires-0.1.0-win64.zip dist/Paires-0.1.0-setup.exe; do
  [ -s "$file" ] || fail "make dist made no $file"
done
listing=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' \
  dist/Paires-0.1.0-win64.zip)
[ "$listing" = "Paires/LISEZMOI.txt Paires/Paires.exe Paires/Paires.html" ] || fail "the archive holds: $listing"
grep -q "^To play" build/Paires/windows/resources/LISEZMOI.txt || fail "the notes lack the settings' English text"
if grep -aq Vorbelune build/Paires/windows/resources/LISEZMOI.txt; then fail "the notes name Vorbelune"; fi
exit $failed

#!/bin/sh
# What scripts/run.sh (make run's last step) does with the launcher it starts:
# as the user who called sudo, never as root; from a root shell with a plain
# warning; for an ordinary user as it is. Each case ends with how to quit. A
# stand-in for the launcher records who ran it.
#   run_as_user.sh <source folder>      (exit 77: skipped, where no other account can be run)
set -eu
run="$1/scripts/run.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
cat >"$scratch/launcher" <<'STANDIN'
#!/bin/sh
echo "launcher ran as $(id -u)"
STANDIN
chmod 755 "$scratch/launcher"
failed=0
expect() {  # expect <case> <output file> <text>
  grep -qF -- "$3" "$2" || { echo "FAIL: $1: no \"$3\" in:" >&2; cat "$2" >&2; failed=1; }
}
quit="To quit: the game's own Quit, or Ctrl+C here"

if [ "$(id -u)" != 0 ]; then
  env -u SUDO_USER "$run" "$scratch/launcher" >"$scratch/out" 2>&1
  expect "an ordinary user" "$scratch/out" "launcher ran as $(id -u)"
  expect "an ordinary user" "$scratch/out" "$quit"
  exit $failed
fi
if ! runuser -u nobody -- true 2>/dev/null; then
  echo "skipped: this root can't run a program as nobody (a user namespace?)"
  exit 77
fi

SUDO_USER=nobody "$run" "$scratch/launcher" >"$scratch/out" 2>&1
expect "under sudo" "$scratch/out" "Running launcher as nobody, who called sudo"
expect "under sudo" "$scratch/out" "launcher ran as $(id -u nobody)"
expect "under sudo" "$scratch/out" "$quit"

env -u SUDO_USER "$run" "$scratch/launcher" >"$scratch/out" 2>&1
expect "a root shell" "$scratch/out" "Chromium, Chrome and Edge refuse to run as root"
expect "a root shell" "$scratch/out" "sudo -u <your user> $scratch/launcher"
expect "a root shell" "$scratch/out" "$quit"

# A launcher the account may not reach is not started, and says why.
chmod 700 "$scratch"
if SUDO_USER=nobody "$run" "$scratch/launcher" >"$scratch/out" 2>&1; then
  echo "FAIL: a launcher nobody may run was reported started" >&2
  failed=1
fi
expect "out of reach" "$scratch/out" "nobody may not run $scratch/launcher"
exit $failed

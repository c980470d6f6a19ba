#!/bin/sh
# Installs what building and testing need on Debian 12, and nothing when all of it
# is there already. Run as root (or with sudo available).
set -eu
#   install-deps.sh            building the launcher (make run)
#   install-deps.sh --game     and inlining another game's page (make game GAME=...)
#   install-deps.sh --dist     and the Windows program and setup program (make dist)
#   install-deps.sh --test     and everything the tests run (make test)
#   install-deps.sh --bench    and the benchmarks' anchors (make bench)
want_test=0
want_bench=0
want_game=0
want_dist=0
for option in "$@"; do
  case "$option" in
    --test) want_test=1 ;;
    --bench) want_bench=1 ;;
    --game) want_game=1 ;;
    --dist) want_dist=1 ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

packages="cmake ninja-build g++ libboost-dev libgtest-dev libgmock-dev"
if [ "$want_game" = 1 ]; then
  packages="$packages nodejs"
fi
if [ "$want_dist" = 1 ]; then
  packages="$packages g++-mingw-w64-x86-64-posix nsis python3"
fi
if [ "$want_test" = 1 ]; then
  packages="$packages googletest g++-mingw-w64-x86-64-posix wine wine64 xvfb x11-utils locales python3"
  # The formatter CONTRIBUTING.md names: Debian 12's, version 14.
  packages="$packages clang-format-14"
  # The fuzz targets: clang with libFuzzer and its sanitizer runtimes.
  packages="$packages clang libclang-rt-14-dev"
  # The page's tests: node's runner, and Debian's Chromium driven by playwright-core.
  packages="$packages nodejs chromium fonts-liberation"
  # The setup program: NSIS's compiler, which runs on Linux.
  packages="$packages nsis"
fi
if [ "$want_bench" = 1 ]; then
  packages="$packages wrk nginx-light python3"
  # Anchors of the JSON benchmark only; nothing in the product links them.
  packages="$packages libsimdjson-dev rapidjson-dev"
fi

missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

if [ "$want_test" = 1 ]; then
  # The Windows tests check both wordings of the messages by the user's language.
  for locale in fr_FR fr_CA en_US de_DE; do
    if ! locale -a 2>/dev/null | grep -qi "^${locale}\.utf-\?8$"; then
      need_locales=1
    fi
  done
  if [ "${need_locales:-0}" = 1 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    for locale in fr_FR fr_CA en_US de_DE; do
      $sudo sed -i "s/^# *\(${locale}.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    done
    $sudo locale-gen >/dev/null
  fi
fi

if [ "$want_test" = 1 ]; then
  # The page tests' packages, while the registry can be reached: the tests
  # themselves may run where it can't.
  "$(dirname "$0")/../tests/page/install.sh"
fi

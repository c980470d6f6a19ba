#!/bin/sh
# The same sources built for another game, Lunaria by Etoile: its program, its
# manifest, the player's notes and the setup program follow the settings, and
# nothing of Vorbelune is left in what players see.
#   other_game.sh <source folder> <build folder>
set -eu
source="$1"
build="$2"
rm -rf "$build" "$build-icon"
# Its own icon, so that no file of Vorbelune's is named in its setup program.
mkdir -p "$build-icon"
cp "$source/resources/icon/Vorbelune.ico" "$build-icon/Lunaria.ico"
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVORBELUNE_APP_NAME=Lunaria -DVORBELUNE_PUBLISHER=Etoile \
  -DVORBELUNE_DESCRIPTION="jeu de réflexion" -DVORBELUNE_VERSION=2.1.0 -DVORBELUNE_PAGE_FILE=Lunaria.html \
  -DVORBELUNE_DATA_FILE=lunaria.json -DVORBELUNE_DEFAULT_PORT=47400 -DVORBELUNE_ICON="$build-icon/Lunaria.ico" >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
cmake --build "$build" --target setup >>"$build.log" 2>&1 || { cat "$build.log"; exit 1; }

failed=0
expect() {  # expect <file> <text>: the file holds the text
  if ! grep -aqF -- "$2" "$1"; then
    echo "FAIL: $1 lacks: $2" >&2
    failed=1
  fi
}
refuse() {  # refuse <file> <text>: the file does not hold the text
  if grep -aqF -- "$2" "$1"; then
    echo "FAIL: $1 still holds: $2" >&2
    failed=1
  fi
}

for file in Lunaria.exe Lunaria.html Lunaria-2.1.0-setup.exe; do
  [ -f "$build/$file" ] || { echo "FAIL: no $file" >&2; failed=1; }
done
# The manifest as the program carries it.
expect "$build/Lunaria.exe" '<assemblyIdentity type="win32" name="Etoile.Lunaria" version="2.1.0.0"'
expect "$build/Lunaria.exe" '<description>Lunaria - jeu de réflexion</description>'
refuse "$build/Lunaria.exe" 'Vorbelune'

notes="$build/resources/LISEZMOI.txt"
expect "$notes" 'Lunaria - jeu de réflexion'
expect "$notes" 'Lunaria-2.1.0-setup.exe'
expect "$notes" 'lancez Lunaria.exe'
expect "$notes" 'Keep Lunaria.html in the same folder as'
expect "$notes" '%APPDATA%\Lunaria\Data'
refuse "$notes" 'Vorbelune'
# The underline is as long as the title: 26 characters (27 bytes, with the é).
expect "$notes" "$(printf 'réflexion\r\n==========================\r\n')"

settings="$build/installer/settings.nsh"
expect "$settings" '!define APP_NAME "Lunaria"'
expect "$settings" '!define PUBLISHER "Etoile"'
expect "$settings" '!define VERSION "2.1.0"'
expect "$settings" '!define PROGRAM_NAME "Lunaria.exe"'
expect "$settings" '!define PAGE_NAME "Lunaria.html"'
refuse "$settings" 'Vorbelune'
exit $failed

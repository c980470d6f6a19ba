#!/bin/sh
# Builds the player's two downloads: dist/<app>-<version>-win64.zip, the
# launcher (optimised, stripped and statically linked) with the game page and
# the player's notes, and dist/<app>-<version>-setup.exe, the setup program
# carrying the same three files. Two runs on the same commit give the same
# bytes, wherever the checkout lies: the build records no paths, no time
# stamps, the archive has fixed dates and order, and the setup program keeps
# no file dates.
#   scripts/dist.sh                          Vorbelune, VERSION=1.2.0 (default 1.0.0)
#   GAME=path/to/settings scripts/dist.sh    that game, at the version its settings name
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
max_bytes=$((3 * 1024 * 1024 / 2))

if [ -n "${GAME:-}" ]; then
  game=$(cd "$(dirname "$GAME")" && pwd)/$(basename "$GAME")
  name=$(sed -n 's/^[[:space:]]*name[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p' "$game")
  build="$top/build/$name/windows"
  settings="-DVORBELUNE_GAME=$game"
else
  build="$top/build/dist"
  settings="-DVORBELUNE_VERSION=${VERSION:-1.0.0}"
fi

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
export SOURCE_DATE_EPOCH

mkdir -p "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVORBELUNE_REPRODUCIBLE=ON -DVORBELUNE_TESTS=OFF "$settings" >"$build.log" 2>&1 \
  || { cat "$build.log" >&2; exit 1; }
# app_name, page_file, notes_file and version, as the configure settled them.
. "$build/game.env"
cmake --build "$build" --target Vorbelune

exe="$build/$app_name.exe"
# A player's Windows 10 has these; anything else would have to ship beside us.
allowed="ADVAPI32.dll bcrypt.dll IPHLPAPI.DLL KERNEL32.dll msvcrt.dll MSWSOCK.dll SHELL32.dll USER32.dll WS2_32.dll"
for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "dist: $app_name.exe imports $dll, which Windows 10 does not ship" >&2; exit 1 ;;
  esac
done
size=$(wc -c <"$exe")
if [ "$size" -ge "$max_bytes" ]; then
  echo "dist: $app_name.exe is $size bytes, over the $max_bytes allowed" >&2
  exit 1
fi

out="$top/dist/$app_name-$version-win64.zip"
mkdir -p "$top/dist"
python3 - "$out" "$app_name" "$exe" "$build/$page_file" "$build/resources/$notes_file" <<'PY'
import os
import sys
import time
import zipfile

out, folder, *files = sys.argv[1:]
# Zip times are local calendar fields from 1980 on; the commit's UTC time stands in.
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
with zipfile.ZipFile(out + ".partial", "w") as archive:
    for path in files:
        entry = zipfile.ZipInfo(folder + "/" + os.path.basename(path), stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 0  # MS-DOS: no Unix owner or mode recorded
        entry.external_attr = 0x20  # the archive attribute, as Windows writes it
        with open(path, "rb") as data:
            archive.writestr(entry, data.read(), compresslevel=9)
os.replace(out + ".partial", out)
PY
echo "$out: $app_name.exe $size bytes; $(sha256sum "$out" | cut -d' ' -f1)"

# Only once the program has passed the checks above.
cmake --build "$build" --target setup
setup="$top/dist/$app_name-$version-setup.exe"
cp "$build/$app_name-$version-setup.exe" "$setup.partial"
mv "$setup.partial" "$setup"
echo "$setup: $(wc -c <"$setup") bytes; $(sha256sum "$setup" | cut -d' ' -f1)"

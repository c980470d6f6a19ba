#!/bin/sh
# Builds the player's two downloads: dist/Vorbelune-<version>-win64.zip, the
# launcher (optimised, stripped and statically linked) with the game page and
# the player's notes, and dist/Vorbelune-<version>-setup.exe, the setup program
# carrying the same three files. Two runs on the same commit give the same
# bytes, wherever the checkout lies: the build records no paths, no time
# stamps, the archive has fixed dates and order, and the setup program keeps
# no file dates.
#   VERSION=1.2.0 scripts/dist.sh     (default 1.0.0)
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
version="${VERSION:-1.0.0}"
build="$top/build/dist"
out="$top/dist/Vorbelune-$version-win64.zip"
max_bytes=$((3 * 1024 * 1024 / 2))

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
export SOURCE_DATE_EPOCH

cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PROJECT_INCLUDE="$top/scripts/reproducible.cmake" -DVORBELUNE_VERSION="$version" >/dev/null
cmake --build "$build" --target Vorbelune

exe="$build/Vorbelune.exe"
# A player's Windows 10 has these; anything else would have to ship beside us.
allowed="ADVAPI32.dll bcrypt.dll IPHLPAPI.DLL KERNEL32.dll msvcrt.dll MSWSOCK.dll SHELL32.dll USER32.dll WS2_32.dll"
for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "dist: Vorbelune.exe imports $dll, which Windows 10 does not ship" >&2; exit 1 ;;
  esac
done
size=$(wc -c <"$exe")
if [ "$size" -ge "$max_bytes" ]; then
  echo "dist: Vorbelune.exe is $size bytes, over the $max_bytes allowed" >&2
  exit 1
fi

mkdir -p "$top/dist"
python3 - "$out" "$exe" "$build/Vorbelune.html" "$build/resources/LISEZMOI.txt" <<'PY'
import os
import sys
import time
import zipfile

out, *files = sys.argv[1:]
# Zip times are local calendar fields from 1980 on; the commit's UTC time stands in.
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
with zipfile.ZipFile(out + ".partial", "w") as archive:
    for path in files:
        entry = zipfile.ZipInfo("Vorbelune/" + os.path.basename(path), stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 0  # MS-DOS: no Unix owner or mode recorded
        entry.external_attr = 0x20  # the archive attribute, as Windows writes it
        with open(path, "rb") as data:
            archive.writestr(entry, data.read(), compresslevel=9)
os.replace(out + ".partial", out)
PY
echo "$out: Vorbelune.exe $size bytes; $(sha256sum "$out" | cut -d' ' -f1)"

# Only once the program has passed the checks above.
cmake --build "$build" --target setup
setup="$top/dist/Vorbelune-$version-setup.exe"
cp "$build/Vorbelune-$version-setup.exe" "$setup.partial"
mv "$setup.partial" "$setup"
echo "$setup: $(wc -c <"$setup") bytes; $(sha256sum "$setup" | cut -d' ' -f1)"

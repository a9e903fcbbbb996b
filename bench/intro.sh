#!/usr/bin/env bash
# The intro build's figures (-DDRAVO_INTRO=ON, mingw, Release): for the carried song and for three
# songs of ../shared/xm, the raw and xz -9e sizes of dravo.exe, of the packed song, of the song as
# dravo.exe carries it (in LZNT1, its headers and patterns compressed), and the player's share
# (dravo.exe less the song as carried; after xz, less the packed song's xz), then the largest
# contributors to the program. Goals for the carried song: at most 32,768 bytes, at most 20,480
# after xz -9e.
#   bench/intro.sh [LINUX_BUILD]     default: build-release (its dravo-pack packs the XM songs)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "${1:-build-release}")
root=build-intro-bench
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -x "$linux/dravo-pack" ]; then
    cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$linux" -j "$jobs" --target dravo-pack >/dev/null
fi

xz_size() { xz -9e -k -c "$1" | wc -c; }

# intro NAME [SONG.pack]: builds the intro around the song (the carried one without it) and prints
# its line of figures.
intro() {
    local name=$1 song=${2:-} dir=$root/$1
    cmake --no-warn-unused-cli -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
        -DDRAVO_INTRO=ON -DDRAVO_SONG="$song" -DDRAVO_HOST_TOOLS="$linux" -DDRAVO_BENCH=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target dravo >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }
    local pack=${song:-data/song.pack}
    local exe_raw exe_xz pack_raw pack_xz carried
    exe_raw=$(stat -c %s "$dir/dravo.exe")
    exe_xz=$(xz_size "$dir/dravo.exe")
    pack_raw=$(stat -c %s "$pack")
    pack_xz=$(xz_size "$pack")
    carried=$(sed -n 's/^const unsigned long song_lznt1_size = \([0-9]*\);$/\1/p' "$dir/song_lznt1.c")
    printf "%-34s %7d %7d   %7d %7d   %7d   %7d %7d\n" "$name" "$exe_raw" "$exe_xz" "$pack_raw" "$pack_xz" \
        "$carried" $(( exe_raw - carried )) $(( exe_xz - pack_xz ))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== the intro's dravo.exe (Release, stripped), in bytes"
printf "%-34s %15s   %15s   %7s   %15s\n" "" "dravo.exe" "packed song" "carried" "the player"
printf "%-34s %7s %7s   %7s %7s   %7s   %7s %7s\n" "song" "raw" "xz -9e" "raw" "xz -9e" "LZNT1" "raw" "xz -9e"
intro carried
songs=()
for name in libxm_arpeggio libxm_volume-envelope song_drozerix_bit_loader; do
    [ -f "../shared/xm/$name.xm" ] && songs+=("$name")
done
[ ${#songs[@]} -gt 0 ] || echo "intro: ../shared/xm is absent: the carried song only"
for name in "${songs[@]}"; do
    "$linux/dravo-pack" pack "../shared/xm/$name.xm" "$work/$name.pack" >/dev/null 2>&1
    intro "$name" "$work/$name.pack"
done
size=$(stat -c %s "$root/carried/dravo.exe")
packed=$(xz_size "$root/carried/dravo.exe")
echo "goals for the carried song: at most 32,768 bytes ($size), at most 20,480 after xz -9e ($packed)"
echo "== the largest contributors to the carried song's dravo.exe (from its symbols)"
bench/intro_map.py "$root/carried/dravo-symbols.exe" 15

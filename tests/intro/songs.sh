#!/usr/bin/env bash
# The intro build's "only what the song uses", on Linux: for each song, a dravo-render built with
# -DDRAVO_INTRO=ON -DDRAVO_SONG=SONG (the replayer without the effects and volume-column commands
# the song does not use, the baseline mixer kernel) renders bit for bit what the full build's
# dravo-render renders of the same packed song. One intro folder, configured again for each song,
# so that only the song, its flags and the replayer are built again.
#   tests/intro/songs.sh FULL_BUILD [SONG.xm...]      default: every song in ../shared/xm
# ./run.sh test runs it on three songs, ./run.sh bench on all of them.
set -euo pipefail
cd "$(dirname "$0")/../.."
full=$(realpath "$1")
shift
songs=("$@")
if [ ${#songs[@]} -eq 0 ]; then
    songs=(../shared/xm/*.xm)
    if [ ! -f "${songs[0]}" ]; then
        echo "intro songs: ../shared/xm is absent: skipped"
        exit 0
    fi
fi
dir=$full-intro-songs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=20
# each song builds the replayer again: a compiler cache, where there is one, keeps that short
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
for song in "${songs[@]}"; do
    name=$(basename "$song" .xm)
    if [ ! -f "$song" ]; then
        echo "intro songs: $song is absent: skipped"
        continue
    fi
    "$full/dravo-pack" pack "$song" "$work/$name.pack" >/dev/null 2>&1
    "$full/dravo-render" --song "$work/$name.pack" --seconds "$seconds" "$work/full.wav" 2>/dev/null
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVO_INTRO=ON -DDRAVO_BENCH=OFF -DDRAVO_TESTS='^$' \
        -DDRAVO_SONG="$work/$name.pack" -DDRAVO_HOST_TOOLS="$full" "${launcher[@]}" >/dev/null
    cmake --build "$dir" -j 2 --target dravo-render >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }
    "$dir/dravo-render" --seconds "$seconds" "$work/intro.wav" 2>/dev/null
    if ! cmp -s "$work/full.wav" "$work/intro.wav"; then
        echo "intro songs: $name: the intro build renders otherwise than the full build" >&2
        cmp "$work/full.wav" "$work/intro.wav" >&2 || true
        exit 1
    fi
    left_out=$(grep -o false "$dir/song_uses.h" | wc -l)
    echo "intro songs: $name: the same $seconds s, $left_out features left out"
done

#!/usr/bin/env bash
# Prints a hash of everything the sound depends on: the carried song's render, and for every
# song in ../shared/xm and every codec the packer writes, the packed bytes and their render.
# Take it before a change that must not change the sound, and again after: the two must be equal.
#   bench/render_hashes.sh [BUILD_DIR] [SECONDS] > hashes.txt     (defaults: build, 30)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-30}
for program in dravo-pack dravo-render; do
    [ -x "$build/$program" ] || { echo "render_hashes: $build/$program is not built" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hash() { sha256sum "$1" | cut -c1-16; }

"$build/dravo-render" --seconds "$seconds" --timeline "$work/t.csv" "$work/carried.wav" >/dev/null 2>&1
echo "carried - $(hash data/song.pack) $(hash "$work/carried.wav") $(hash "$work/t.csv")"
for rate in 22050 48000; do
    "$build/dravo-render" --seconds 5 --rate $rate "$work/carried.wav" >/dev/null 2>&1
    echo "carried@$rate - - $(hash "$work/carried.wav") -"
done

shopt -s nullglob
songs=(../shared/xm/*.xm)
[ ${#songs[@]} -gt 0 ] || echo "render_hashes: ../shared/xm is absent: the carried song only" >&2
for xm in "${songs[@]}"; do
    name=$(basename "$xm" .xm)
    for codec in alaw mulaw ms-adpcm ima-adpcm gsm auto; do
        if "$build/dravo-pack" pack "$xm" "$work/s.pack" --behaviour dravo --codec $codec >/dev/null 2>&1; then
            "$build/dravo-render" --song "$work/s.pack" --seconds "$seconds" --timeline "$work/t.csv" \
                "$work/s.wav" >/dev/null 2>&1
            echo "$name $codec $(hash "$work/s.pack") $(hash "$work/s.wav") $(hash "$work/t.csv")"
            rm -f "$work/s.pack" "$work/s.wav" "$work/t.csv"
        else
            echo "$name $codec refused"
        fi
    done
    # the XM back from a packed song, as unpack writes it
    "$build/dravo-pack" pack "$xm" "$work/s.pack" --behaviour dravo --codec gsm >/dev/null 2>&1 &&
        "$build/dravo-pack" unpack "$work/s.pack" "$work/s.xm" >/dev/null 2>&1 &&
        echo "$name unpack $(hash "$work/s.xm") - -"
    rm -f "$work/s.pack" "$work/s.xm"
done

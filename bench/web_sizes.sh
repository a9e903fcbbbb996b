#!/usr/bin/env bash
# The site's sizes after gzip -9n: the player a page loads (dravo.js, dravo-player.wasm and the
# worklet; goal: at most 38 KB), the packing studio (the player, the packer's module and worker,
# the page, its script and style), and the carried song; beside the two players that others put in
# a page. Fails when the player is over its goal.
#   bench/web_sizes.sh [SITE]    default build-web/site (./run.sh web build makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
fi
site=${1:-build-web/site}
[ -f "$site/dravo.js" ] || { echo "web_sizes.sh: no site in $site (./run.sh web build makes it)" >&2; exit 1; }

gz() { gzip -9n < "$1" | wc -c; }
raw() { wc -c < "$1"; }
player=(dravo.js dravo-player.wasm dravo-worklet.js)
studio=(index.html studio.js studio.css dravo-pack.js dravo-pack-worker.js dravo-studio.wasm)

total() {
    local sum_raw=0 sum_gz=0 f
    for f in "$@"; do
        printf '  %-22s %9d bytes %8d gzipped\n' "$f" "$(raw "$site/$f")" "$(gz "$site/$f")"
        sum_raw=$((sum_raw + $(raw "$site/$f")))
        sum_gz=$((sum_gz + $(gz "$site/$f")))
    done
    printf '  %-22s %9d bytes %8d gzipped\n' "total" "$sum_raw" "$sum_gz"
    last_gz=$sum_gz
}

echo "The player (what a page that plays loads):"
total "${player[@]}"
player_gz=$last_gz
echo "The studio's own files (loaded beside the player when the page packs):"
total "${studio[@]}"
studio_gz=$last_gz
echo "The carried song:"
total song.pack
echo
printf 'player %d bytes gzipped (goal: at most 38,912); the studio page with the player %d\n' \
    "$player_gz" "$((player_gz + studio_gz))"
echo "beside: libxm.js's page 17,996 bytes gzipped (main-thread playing); chiptune3 1.73 MB (libopenmpt in an AudioWorklet)"
# 32 KB until FT2's behaviour and the Amiga table (4.3 KB), the behaviour mark and pcm (1 KB), the
# seek's bounds and the event room sized from the song (1.3 KB) came into every build
[ "$player_gz" -le 38912 ] || { echo "web_sizes.sh: the player is over 38 KB" >&2; exit 1; }

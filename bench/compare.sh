#!/usr/bin/env bash
# Offline rendering beside the tracker players held up as models, as a user would run each:
# 120 s at 44,100 Hz, 16-bit stereo, written to a WAV file, the whole process (start-up
# included), processor time (user + system). Each round runs every player once on a song, in
# turn; the figure is the median over the rounds.
#   - the carried song: dravo-render as it is; xmp and openmpt123 play it unpacked to XM,
#   - ../shared/xm/song_drozerix_dream_candy.xm (24 channels): dravo-render plays it packed.
#   bench/compare.sh [BUILD_DIR] [ROUNDS]     defaults: build-release, 9
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-release}
rounds=${2:-9}
seconds=120
for program in "$dir/dravo-render" "$dir/dravo-pack"; do
    [ -x "$program" ] || { echo "compare.sh: $program is missing; build $dir first" >&2; exit 1; }
done
peers=()
command -v xmp >/dev/null && peers+=(xmp) || echo "compare.sh: xmp is not installed; left out" >&2
command -v openmpt123 >/dev/null && peers+=(openmpt123) || echo "compare.sh: openmpt123 is not installed; left out" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Processor time of a whole command and its children, in seconds (bash's times: 1 ms steps).
cpu_seconds() {
    local line
    line=$( ( "$@" >/dev/null 2>&1 || echo "compare.sh: failed: $*" >&2; times ) | tail -n 1)
    awk -v l="$line" 'BEGIN {
        split(l, t, " ")
        total = 0
        for (k = 1; k <= 2; ++k) { split(t[k], p, "m"); total += p[1] * 60 + substr(p[2], 1, length(p[2]) - 1) }
        printf "%.3f\n", total
    }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run PLAYER NAME PACK XM: one render of 120 s to $work/out.wav
run() {
    local player=$1 pack=$2 xm=$3
    case "$player" in
    dravo-render)
        if [ -n "$pack" ]; then
            cpu_seconds "$dir/dravo-render" --song "$pack" --seconds $seconds "$work/out.wav"
        else
            cpu_seconds "$dir/dravo-render" --seconds $seconds "$work/out.wav"
        fi
        ;;
    xmp) cpu_seconds xmp -q --loop -i linear -f 44100 -t $seconds -o "$work/out.wav" "$xm" ;;
    openmpt123)
        cpu_seconds openmpt123 --batch -q --no-details --samplerate 44100 --channels 2 --no-float --filter 2 \
            --repeat -1 --end-time $seconds --force -o "$work/out.wav" "$xm"
        ;;
    esac
}

# compare NAME PACK XM
compare() {
    local name=$1 pack=$2 xm=$3 player round
    local players=(dravo-render "${peers[@]}")
    for player in "${players[@]}"; do : >"$work/$player.times"; done
    for ((round = 0; round < rounds; ++round)); do
        for player in "${players[@]}"; do run "$player" "$pack" "$xm" >>"$work/$player.times"; done
    done
    local ours
    ours=$(median <"$work/dravo-render.times")
    printf "%-12s dravo-render %6.3f s" "$name" "$ours"
    for player in "${peers[@]}"; do
        local theirs
        theirs=$(median <"$work/$player.times")
        awk -v p="$player" -v t="$theirs" -v o="$ours" 'BEGIN {
            printf "   %s %6.3f s (%.2fx ours)", p, t, t / o }'
    done
    printf "\n"
}

echo "== rendering 120 s to WAV, processor time, median of $rounds rounds"
"$dir/dravo-pack" unpack data/song.pack "$work/carried.xm" >/dev/null
compare carried "" "$work/carried.xm"
dream=../shared/xm/song_drozerix_dream_candy.xm
if [ -f "$dream" ]; then
    "$dir/dravo-pack" pack "$dream" "$work/dream_candy.pack" >/dev/null
    compare dream_candy "$work/dream_candy.pack" "$dream"
else
    echo "compare.sh: $dream is absent; the 24-channel song is left out" >&2
fi

#!/usr/bin/env bash
# What each behaviour costs to render: 600 s of a song to WAV with dravo-render (written to
# /dev/null), the whole process's processor time (user + system), median over the rounds, the runs
# taken in turns so that a busy machine weighs on each alike; then, where valgrind is installed, the
# instructions each render of 60 s executes (callgrind), which no other load on the machine moves. Each song is packed twice with the same codec (gsm), once with
# --behaviour dravo and once with --behaviour ft2; with BASE_BUILD (a build from before a change),
# its dravo-render renders the dravo-behaviour pack beside ours, and each of ours is given as a
# share of its time.
#   bench/behaviours.sh [BUILD_DIR] [BASE_BUILD] [ROUNDS]     defaults: build-release, none, 9
# Songs: the carried one (unpacked to XM first), and those of ../shared/xm with the most channels.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath "${1:-build-release}")
base=${2:+$(realpath "$2")}
rounds=${3:-9}
seconds=600
for program in "$dir/dravo-render" "$dir/dravo-pack" ${base:+"$base/dravo-render"}; do
    [ -x "$program" ] || { echo "behaviours.sh: $program is missing; build it first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Processor time of a whole command and its children, in seconds (bash's times: 1 ms steps).
cpu_seconds() {
    local line
    line=$( ( "$@" >/dev/null 2>&1 || echo "behaviours.sh: failed: $*" >&2; times ) | tail -n 1)
    awk -v l="$line" 'BEGIN {
        split(l, t, " ")
        total = 0
        for (k = 1; k <= 2; ++k) { split(t[k], p, "m"); total += p[1] * 60 + substr(p[2], 1, length(p[2]) - 1) }
        printf "%.3f\n", total
    }'
}
# The instructions a render of 60 s executes, start-up included.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --song "$2" --seconds 60 - 2>&1 >/dev/null |
        sed -n 's/.*refs: *//p' | tr -d ,
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# song NAME XM: the three renders in turns, then the line of figures
song() {
    local name=$1 xm=$2 round
    "$dir/dravo-pack" pack --codec gsm --behaviour dravo "$xm" "$work/dravo.pack" >/dev/null 2>&1
    "$dir/dravo-pack" pack --codec gsm --behaviour ft2 "$xm" "$work/ft2.pack" >/dev/null 2>&1
    : >"$work/dravo.times"
    : >"$work/ft2.times"
    : >"$work/base.times"
    for ((round = 0; round < rounds; ++round)); do
        cpu_seconds "$dir/dravo-render" --song "$work/dravo.pack" --seconds $seconds - >>"$work/dravo.times"
        cpu_seconds "$dir/dravo-render" --song "$work/ft2.pack" --seconds $seconds - >>"$work/ft2.times"
        [ -z "$base" ] ||
            cpu_seconds "$base/dravo-render" --song "$work/dravo.pack" --seconds $seconds - >>"$work/base.times"
    done
    local own ft2
    if command -v valgrind >/dev/null; then
        local dravo_ir ft2_ir base_ir=""
        dravo_ir=$(instructions "$dir/dravo-render" "$work/dravo.pack")
        ft2_ir=$(instructions "$dir/dravo-render" "$work/ft2.pack")
        [ -z "$base" ] || base_ir=$(instructions "$base/dravo-render" "$work/dravo.pack")
        awk -v n="$name" -v o="$dravo_ir" -v f="$ft2_ir" -v b="$base_ir" 'BEGIN {
            if (b == "") printf "%-16s instructions: dravo %d   ft2 %d (%+.2f%%)\n", n, o, f, (f / o - 1) * 100
            else printf "%-16s instructions: before %d   dravo %d (%+.2f%%)   ft2 %d (%+.2f%%)\n",
                        n, b, o, (o / b - 1) * 100, f, (f / b - 1) * 100 }'
    fi
    own=$(median <"$work/dravo.times")
    ft2=$(median <"$work/ft2.times")
    if [ -n "$base" ]; then
        awk -v n="$name" -v o="$own" -v f="$ft2" -v b="$(median <"$work/base.times")" 'BEGIN {
            printf "%-16s before %6.3f s   dravo %6.3f s (%+.1f%%)   ft2 %6.3f s (%+.1f%%)\n",
                   n, b, o, (o / b - 1) * 100, f, (f / b - 1) * 100 }'
    else
        awk -v n="$name" -v o="$own" -v f="$ft2" 'BEGIN {
            printf "%-16s dravo %6.3f s   ft2 %6.3f s (%+.1f%%)\n", n, o, f, (f / o - 1) * 100 }'
    fi
}

echo "== rendering $seconds s to WAV under each behaviour, processor time, median of $rounds rounds"
"$dir/dravo-pack" unpack data/song.pack "$work/carried.xm" >/dev/null
song carried "$work/carried.xm"
for name in song_drozerix_dream_candy song_drozerix_bit_loader; do
    xm=../shared/xm/$name.xm
    if [ -f "$xm" ]; then
        song "${name#song_drozerix_}" "$xm"
    else
        echo "behaviours.sh: $xm is absent; left out" >&2
    fi
done

#!/usr/bin/env bash
# What playing costs: the processor time of dravo playing the carried song, beside xmp playing
# the same song (unpacked to XM), each through one private PulseAudio server whose sink plays on
# the system clock into nothing, in turns, over several rounds. Every thread of the player's
# process counts; the first two seconds (start-up, decoding) do not.
#   bench/play_cost.sh [BUILD_DIR] [SECONDS] [ROUNDS]     defaults: build-release, 20, 5
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
seconds=${2:-20}
rounds=${3:-5}
for program in "$build/dravo" "$build/dravo-pack"; do
    [ -x "$program" ] || { echo "play_cost.sh: $program is not built" >&2; exit 1; }
done
for program in pulseaudio xmp; do
    command -v "$program" >/dev/null || { echo "play_cost.sh: $program is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
pulse_started=""
cleanup() {
    # our own server only, through its own runtime folder: never the caller's
    [ -n "$pulse_started" ] && XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_SERVER=unix:$work/run/pulse/native \
        pulseaudio --kill 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/dravo-pack" unpack data/song.pack "$work/song.xm" >/dev/null 2>&1

mkdir -m 700 "$work/run" "$work/home"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_SERVER=unix:$work/run/pulse/native
pulse_started=yes
pulseaudio -n --daemonize=yes --exit-idle-time=-1 -L "module-null-sink sink_name=bench rate=44100" \
    -L module-native-protocol-unix 2>/dev/null

# processor time of every thread of a process, in nanoseconds
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
# measure NAME COMMAND...: the percent of one core the command takes while playing
measure() {
    local name=$1
    shift
    setsid "$@" </dev/null >/dev/null 2>"$work/$name.err" &
    local pid=$!
    sleep 2
    local start_ns start_time end_ns end_time
    start_ns=$(cpu_ns "$pid")
    start_time=$(date +%s.%N)
    sleep "$seconds"
    end_ns=$(cpu_ns "$pid")
    end_time=$(date +%s.%N)
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v s="$start_ns" -v e="$end_ns" -v t0="$start_time" -v t1="$end_time" \
        'BEGIN { printf "%.4f\n", 100 * (e - s) / 1e9 / (t1 - t0) }'
}

dravo=()
xmp=()
for ((round = 1; round <= rounds; round++)); do
    dravo+=("$(measure dravo env SDL_AUDIODRIVER=pulseaudio "$build/dravo")")
    xmp+=("$(measure xmp xmp --norc --nocmd -q -l -d pulseaudio "$work/song.xm")")
done 2>/dev/null
median() { printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "== playing the carried song through a private PulseAudio server, $rounds rounds of $seconds s"
echo "dravo  $(median "${dravo[@]}") % of one core   (rounds: ${dravo[*]})"
echo "xmp    $(median "${xmp[@]}") % of one core   (rounds: ${xmp[*]})"
awk -v d="$(median "${dravo[@]}")" -v x="$(median "${xmp[@]}")" \
    'BEGIN { if (x > 0) printf "dravo / xmp  %.2f\n", d / x }'

#!/usr/bin/env bash
# The figures that are not micro-benchmarks, for the carried song:
#   - the time from start to the first audio callback and the render thread's worst segment over
#     a minute of play (bench_render --play),
#   - the processor time dravo takes while playing, and its peak memory,
#   - the stripped size of dravo with the song inside.
# Audio goes through SDL's disk driver into /dev/null, which paces itself in real time.
#   bench/measure.sh [BUILD_DIR] [SECONDS]     defaults: build-release, 60
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-release}
seconds=${2:-60}
for program in "$dir/dravo" "$dir/bench_render"; do
    [ -x "$program" ] || { echo "measure.sh: $program is missing; build $dir first" >&2; exit 1; }
done
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

echo "== bench_render --play=$seconds"
"$dir/bench_render" --play="$seconds"

echo "== dravo playing for $seconds s"
# processor time of every thread of the process, in nanoseconds
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
setsid "$dir/dravo" </dev/null >/dev/null &
pid=$!
sleep 2  # past the start-up (decoding the song)
start_ns=$(cpu_ns "$pid")
start_time=$(date +%s.%N)
sleep "$seconds"
end_ns=$(cpu_ns "$pid")
end_time=$(date +%s.%N)
peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
awk -v s="$start_ns" -v e="$end_ns" -v t0="$start_time" -v t1="$end_time" 'BEGIN {
        printf "processor while playing      %6.2f %% of one core\n", 100 * (e - s) / 1e9 / (t1 - t0)
        printf "processor for the first 2 s  %6.1f ms (start-up and song decoding)\n", s / 1e6
    }'
echo "peak memory (resident)       $peak_kib KiB"
echo "exit status after SIGTERM    $status"

stripped=$(mktemp)
strip -o "$stripped" "$dir/dravo"
echo "dravo stripped               $(stat -c %s "$stripped") bytes (song $(stat -c %s data/song.pack) bytes packed)"
rm -f "$stripped"

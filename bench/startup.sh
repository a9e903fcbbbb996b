#!/usr/bin/env bash
# What starting a program costs, as a user meets it:
#   - the shared libraries each program loads (ldd),
#   - the processor time (user + system) of `dravo-pack --help` and of a 0.02 s dravo-render,
#     beside `xmp --version` measured in the same run: the median of RUNS runs of each, taken
#     in turns so that a busy machine weighs on all of them alike,
#   - the time from the exec of dravo to its first audio callback (SDL's disk driver into
#     /dev/null), seen through bench/first_callback.c loaded with LD_PRELOAD.
#   bench/startup.sh [BUILD_DIR] [RUNS]     defaults: build-release, 21
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-release}
runs=${2:-21}
export LC_ALL=C  # a decimal point in $EPOCHREALTIME and in the figures
for program in dravo dravo-pack dravo-render; do
    [ -x "$dir/$program" ] || { echo "startup.sh: $dir/$program is missing; build $dir first" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== shared libraries (ldd lines)"
for program in dravo dravo-pack dravo-render; do
    printf '%-14s %4d\n' "$program" "$(ldd "$dir/$program" | wc -l)"
done

# milliseconds of processor time, user + system, of one run of the command
cpu_ms() {
    local TIMEFORMAT='%3U %3S' times
    times=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk -v t="$times" 'BEGIN { split(t, f, " "); printf "%.0f\n", (f[1] + f[2]) * 1000 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "== processor time, median of $runs runs"
names=("dravo-pack --help" "dravo-render --seconds 0.02" "xmp --version")
commands=("$dir/dravo-pack --help" "$dir/dravo-render --seconds 0.02 $scratch/out.wav" "xmp --version")
command -v xmp >/dev/null || { names=("${names[@]:0:2}"); commands=("${commands[@]:0:2}"); }
for ((r = 0; r < runs; ++r)); do
    for k in "${!commands[@]}"; do
        # shellcheck disable=SC2086  # the command's words split on purpose
        cpu_ms ${commands[$k]} >>"$scratch/cpu.$k"
    done
done
for k in "${!commands[@]}"; do
    printf '%-28s %4d ms\n' "${names[$k]}" "$(median <"$scratch/cpu.$k")"
done
if [ "${#commands[@]}" -eq 3 ]; then
    awk -v a="$(median <"$scratch/cpu.0")" -v b="$(median <"$scratch/cpu.2")" \
        'BEGIN { if (b > 0) printf "dravo-pack --help / xmp --version   %.2fx (goal: 1.2x at most)\n", a / b }'
fi

echo "== exec to first audio callback, median of 5 runs"
shim=$scratch/first_callback.so
# shellcheck disable=SC2046
cc -O2 -shared -fPIC -o "$shim" bench/first_callback.c $(pkg-config --cflags sdl2) -ldl
for ((r = 0; r < 5; ++r)); do
    rm -f "$scratch/callback"
    (
        printf '%s\n' "$EPOCHREALTIME" >"$scratch/exec"
        DRAVO_FIRST_CALLBACK_FILE=$scratch/callback LD_PRELOAD=$shim \
            SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null exec "$dir/dravo"
    ) </dev/null >/dev/null 2>&1 &
    pid=$!
    polls=0
    while [ ! -s "$scratch/callback" ] && [ $((polls += 1)) -le 1000 ]; do sleep 0.01; done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    [ -s "$scratch/callback" ] || { echo "startup.sh: dravo made no audio callback within 10 s" >&2; exit 1; }
    read -r wall processor <"$scratch/callback"
    awk -v s="$(cat "$scratch/exec")" -v e="$wall" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }' >>"$scratch/wall"
    echo "$processor" >>"$scratch/processor"
done
printf 'wall clock                   %6.1f ms (runs: %s)\n' "$(median <"$scratch/wall")" "$(sort -n "$scratch/wall" | tr '\n' ' ')"
printf 'processor (all threads)      %6.1f ms\n' "$(median <"$scratch/processor")"

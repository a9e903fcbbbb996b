#!/usr/bin/env bash
# The Windows program's figures, under wine: the stripped size of dravo.exe with the song inside
# (goal: at most 128 KB) and the processor time it takes while playing, through a private
# PulseAudio server's null sink (real-time pace), in a private wine prefix.
#   bench/windows.sh [BUILD_DIR] [SECONDS]     defaults: build-windows-release, 30
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows-release}
seconds=${2:-30}
# configured once (a folder configured otherwise keeps its own build type), built every time, so
# that the figures are those of the sources as they are
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target dravo >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")

work=$(mktemp -d)
pid=""
pulse_started=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    wineserver -k 2>/dev/null || true
    # our own server only, through its own runtime folder: never the caller's
    [ -n "$pulse_started" ] && XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_SERVER=unix:$work/run/pulse/native \
        pulseaudio --kill 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

x86_64-w64-mingw32-strip -o "$work/dravo.exe" "$dir/dravo.exe"
size=$(stat -c %s "$work/dravo.exe")
echo "== dravo.exe ($build_type build in $dir)"
printf "stripped size                %6d bytes (%d KB; goal at most 128 KB)\n" "$size" $(( (size + 1023) / 1024 ))
echo "DLLs: $(x86_64-w64-mingw32-objdump -p "$work/dravo.exe" | awk '/DLL Name/ { printf "%s ", $3 }')"

export WINEPREFIX=$work/prefix WINEDEBUG=-all
mkdir -m 700 "$work/run" "$work/home"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_SERVER=unix:$work/run/pulse/native
DISPLAY= wineboot -i >/dev/null 2>&1
pulse_started=yes
pulseaudio -n --daemonize=yes --exit-idle-time=-1 -L "module-null-sink sink_name=bench" \
    -L module-native-protocol-unix 2>/dev/null
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null

echo "== dravo.exe playing under wine for $seconds s"
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
(cd "$work" && DISPLAY= exec wine dravo.exe </dev/null >/dev/null 2>&1) &
launcher=$!
# wine runs the program in a process named after it; ours is the one in our prefix
ours() {
    for p in $(pgrep -x dravo.exe || true); do
        tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$p"
    done
}
for _ in $(seq 200); do
    pid=$(ours | head -n 1)
    [ -n "$pid" ] && break
    sleep 0.1
done
[ -n "$pid" ] || { echo "windows.sh: dravo.exe did not start" >&2; exit 1; }
sleep 3  # past the start-up (decoding the song)
start_ns=$(cpu_ns "$pid")
start_time=$(date +%s.%N)
sleep "$seconds"
end_ns=$(cpu_ns "$pid")
end_time=$(date +%s.%N)
awk -v s="$start_ns" -v e="$end_ns" -v t0="$start_time" -v t1="$end_time" 'BEGIN {
        printf "processor while playing      %6.2f %% of one core (%.2f s in %.1f s)\n", 100 * (e - s) / 1e9 / (t1 - t0), (e - s) / 1e9, t1 - t0
    }'
kill "$pid" 2>/dev/null || true
pid=""
wait "$launcher" 2>/dev/null || true

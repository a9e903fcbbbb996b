#!/usr/bin/env bash
# The Windows stage of ./run.sh test: the engine's tests built for Windows and dravo.exe end to
# end, under wine, in a private wine prefix made once for the run (its first start takes 15 s
# or so).
#   tests/windows/run.sh BUILD_WINDOWS BUILD_LINUX [BUILD_INTRO [BUILD_INTRO_AMIGA]]
set -euo pipefail
windows_build=$(realpath "$1")
linux_build=$(realpath "$2")
here=$(dirname "$(realpath "$0")")

prefix_dir=$(mktemp -d)
export WINEPREFIX=$prefix_dir/prefix WINEDEBUG=-all
pulse_started=""
cleanup() {
    wineserver -k 2>/dev/null || true
    # our own server only, through its own runtime folder: never the caller's
    [ -n "$pulse_started" ] && XDG_RUNTIME_DIR=$prefix_dir/run HOME=$prefix_dir/home \
        PULSE_SERVER=unix:$prefix_dir/run/pulse/native pulseaudio --kill 2>/dev/null || true
    rm -rf "$prefix_dir"
}
trap cleanup EXIT
# no display while the prefix is made: wine then asks nothing on screen
DISPLAY= wineboot -i >/dev/null 2>&1

# The tests that play (the library's) play through a PulseAudio server of their own, into a sink
# that plays nowhere; e2e.sh starts its own, which records.
mkdir -m 700 "$prefix_dir/run" "$prefix_dir/home"
pulse_started=yes
XDG_RUNTIME_DIR=$prefix_dir/run HOME=$prefix_dir/home pulseaudio -n --daemonize=yes --exit-idle-time=-1 \
    -L "module-null-sink sink_name=tests" -L module-native-protocol-unix 2>/dev/null
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null
XDG_RUNTIME_DIR=$prefix_dir/run HOME=$prefix_dir/home PULSE_SERVER=unix:$prefix_dir/run/pulse/native \
    ctest --test-dir "$windows_build" --output-on-failure -j 2 --timeout 600
"$here/e2e.sh" "$windows_build" "$linux_build" ${3:+"$(realpath "$3")"} ${4:+"$(realpath "$4")"}

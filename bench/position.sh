#!/usr/bin/env bash
# The accuracy of the position the library reports as heard, in push mode: position_probe plays
# the carried song, and a reader timestamps what the output writes; position_compare.py sets each
# reported position beside the frame the output was writing at that moment.
#   pulse (the default): through a private PulseAudio server whose pipe sink writes on the system
#   clock; disk: through SDL's disk driver, which writes each callback's frames to a file as it
#   plays them (the reader stamps the file's size every millisecond: the frames written so far).
#   bench/position.sh [BUILD_DIR] [SECONDS] [pulse|disk]    defaults: build-release, 10, pulse
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-release}" && pwd)
seconds=${2:-10}
output=${3:-pulse}
case "$output" in pulse | disk) ;; *) echo "position.sh: the output is pulse or disk, not $output" >&2; exit 2 ;; esac
for program in position_probe dravo-render; do
    [ -x "$build/$program" ] || { echo "position.sh: $build/$program is not built" >&2; exit 1; }
done
work=$(mktemp -d)
if [ "$output" = disk ]; then
    trap 'rm -rf "$work"' EXIT
    : > "$work/heard.raw"
    python3 - "$work/heard.raw" "$work/sink.log" <<'PY' &
import os, sys, time
path, log_path = sys.argv[1], sys.argv[2]
with open(log_path, "w") as log:
    while os.path.exists(path):
        log.write(f"{time.monotonic_ns()} {os.stat(path).st_size}\n")
        time.sleep(0.001)
PY
    reader=$!
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/heard.raw" "$build/position_probe" "$seconds" > "$work/probe.log"
    sleep 0.2
    cp "$work/heard.raw" "$work/heard-kept.raw"
    rm "$work/heard.raw"
    wait "$reader" || true
    mv "$work/heard-kept.raw" "$work/heard.raw"
else
    export XDG_RUNTIME_DIR=$work/rt HOME=$work/home PULSE_SERVER=unix:$work/rt/pulse/native
    mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    # the exports above make --kill reach our own server only
    trap 'pulseaudio --kill 2>/dev/null || true; rm -rf "$work"' EXIT
    mkfifo "$work/sink.fifo"
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target=file:"$work/server.log" \
        -L "module-pipe-sink file=$work/sink.fifo sink_name=cap format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes" \
        -L module-native-protocol-unix 2>/dev/null
    python3 - "$work/sink.fifo" "$work/heard.raw" "$work/sink.log" <<'PY' &
import sys, time
with open(sys.argv[1], "rb", buffering=0) as fifo, open(sys.argv[2], "wb") as out, open(sys.argv[3], "w") as log:
    total = 0
    while True:
        data = fifo.read(65536)
        if not data:
            break
        total += len(data)
        log.write(f"{time.monotonic_ns()} {total}\n")
        out.write(data)
PY
    reader=$!
    sleep 1
    SDL_AUDIODRIVER=pulseaudio "$build/position_probe" "$seconds" > "$work/probe.log"
    sleep 0.5
    pulseaudio --kill 2>/dev/null || true
    wait "$reader" || true
fi
"$build/dravo-render" --seconds $((seconds + 5)) "$work/render.wav" >/dev/null
sox "$work/render.wav" -t raw "$work/render.raw"
python3 bench/position_compare.py "$work/sink.log" "$work/heard.raw" "$work/render.raw" "$work/probe.log"

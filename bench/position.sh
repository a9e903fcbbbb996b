#!/usr/bin/env bash
# The accuracy of the position the library reports as heard, in push mode: position_probe plays
# the carried song through a private PulseAudio server whose pipe sink writes on the system clock;
# a reader timestamps what the sink writes, and position_compare.py sets each reported position
# beside the frame the sink was writing at that moment.
#   bench/position.sh [BUILD_DIR] [SECONDS]    defaults: build-release, 10
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-release}" && pwd)
seconds=${2:-10}
for program in position_probe dravo-render; do
    [ -x "$build/$program" ] || { echo "position.sh: $build/$program is not built" >&2; exit 1; }
done
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/rt HOME=$work/home PULSE_SERVER=unix:$work/rt/pulse/native
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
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
"$build/dravo-render" --seconds $((seconds + 5)) "$work/render.wav" >/dev/null
sox "$work/render.wav" -t raw "$work/render.raw"
python3 bench/position_compare.py "$work/sink.log" "$work/heard.raw" "$work/render.raw" "$work/probe.log"

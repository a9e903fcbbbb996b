#!/usr/bin/env bash
# Plays the carried song through a private PulseAudio server (a pipe sink paced by the system
# clock) while busy loops load every core, and compares what the server played with the offline
# render frame by frame: dropouts (silence inserted, then the song resumes exactly), stale laps
# (the ring played one lap late), lost, repeated and changed frames. The same for xmp playing
# the song unpacked to XM, against xmp's own offline output. As root, and as the unprivileged
# user nobody.
#   bench/load.sh [BUILD_DIR] [SECONDS] [BUSY_LOOPS] [USERS]   (defaults: build, 30, 4, "root nobody")
# PULSE_LATENCY_MSEC, where set, goes to the players (the server buffering they ask for).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
loops=${3:-4}
users=${4:-root nobody}
players=${PLAYERS:-dravo xmp}
for program in dravo dravo-render dravo-pack; do
    [ -x "$build/$program" ] || { echo "load.sh: $build/$program is not built" >&2; exit 1; }
done
for program in pulseaudio xmp sox setpriv python3; do
    command -v $program >/dev/null || { echo "load.sh: $program is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/dravo-load.XXXXXX)
chmod 755 "$work"
busy=()
stop_busy() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done; busy=(); }
cleanup() { stop_busy; [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"; }
trap cleanup EXIT

# the references: dravo's render, and xmp's own output of the unpacked song, longer than a play
"$build/dravo-render" --seconds $((seconds + 20)) "$work/dravo.wav" >/dev/null
sox "$work/dravo.wav" -t raw "$work/dravo.raw"
"$build/dravo-pack" unpack data/song.pack "$work/song.xm" >/dev/null 2>&1
xmp --norc --nocmd -q -l -t $((seconds + 20)) -d wav -o "$work/xmp.wav" "$work/song.xm" >/dev/null 2>&1
sox "$work/xmp.wav" -t raw "$work/xmp.raw"
chmod -R a+rX "$work"
ring_frames=5304

# play USER PLAYER: one run; prints the comparison
play() {
    local user=$1 player=$2 run=$work/run-$1-$2
    mkdir -p "$run/rt" "$run/home"
    chmod 700 "$run/rt"
    local as=()
    if [ "$user" != root ]; then
        chown -R "$user" "$run"
        as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --inh-caps=-all)
    fi
    local env=(env -i PATH=/usr/bin:/bin HOME="$run/home" XDG_RUNTIME_DIR="$run/rt"
               PULSE_SERVER="unix:$run/rt/pulse/native" ${PULSE_LATENCY_MSEC:+PULSE_LATENCY_MSEC=$PULSE_LATENCY_MSEC})
    "${as[@]}" "${env[@]}" mkfifo "$run/sink.fifo"
    "${as[@]}" "${env[@]}" pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target=file:"$run/server.log" \
        -L "module-pipe-sink file=$run/sink.fifo sink_name=cap format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes" \
        -L module-native-protocol-unix 2>/dev/null
    cat "$run/sink.fifo" > "$run/heard.raw" &
    local reader=$!
    for ((k = 0; k < loops; k++)); do (while :; do :; done) & busy+=($!); done
    sleep 1
    if [ "$player" = dravo ]; then
        "${as[@]}" "${env[@]}" SDL_AUDIODRIVER=pulseaudio setsid timeout -s TERM "$seconds" "$build/dravo" \
            </dev/null >/dev/null 2>"$run/player.err" || true
    else
        "${as[@]}" "${env[@]}" setsid timeout -s TERM "$seconds" xmp --norc --nocmd -q -l -d pulseaudio \
            "$work/song.xm" </dev/null >/dev/null 2>"$run/player.err" || true
    fi
    sleep 1
    stop_busy
    "${as[@]}" "${env[@]}" pulseaudio --kill 2>/dev/null || true
    wait "$reader" 2>/dev/null || true
    python3 bench/stream_compare.py "$run/heard.raw" "$work/$player.raw" $ring_frames
}

echo "$seconds s of the carried song through a private PulseAudio server, $loops busy loops on $(nproc) cores"
printf '%-7s %-6s %9s %9s %6s %9s %7s %9s %8s\n' user player dropouts silent_ms stale lost_ms repeat changed heard_s
for user in $users; do
    for player in $players; do
        line=$(play "$user" "$player")
        get() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" <<<"$line"; }
        printf '%-7s %-6s %9s %9s %6s %9s %7s %9s %8s\n' "$user" "$player" "$(get dropouts)" \
            $(( $(get dropout_frames) * 1000 / 44100 )) "$(get stale_laps)" \
            $(( $(get lost_frames) * 1000 / 44100 )) "$(get repeated_frames)" "$(get changed_frames)" \
            $(( $(get matched_frames) / 44100 ))
    done
done

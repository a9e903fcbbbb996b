#!/usr/bin/env bash
# dravo.exe as a user runs it, under wine: on a virtual X display, playing through a private
# PulseAudio server whose pipe sink captures the audio in real time, stopped by Escape. Checks
# that the console shows exactly the banner, that the exit status is 0, that dravo-render.exe
# renders the song bit for bit as Linux's dravo-render does, and that the audio heard is that
# render's frames, bit for bit. First, without an audio driver and without the GSM 6.10 driver,
# that it gives Linux's messages for a device and a codec that fail, and exit status 1.
# With BUILD_INTRO, a build configured with -DDRAVO_INTRO=ON (its dravo and dravo-render built),
# the intro's dravo.exe the same way, its audio compared with the intro's dravo-render.exe, which
# decodes through the same codec service (wine's drivers, Microsoft ADPCM's rounding among them).
# With BUILD_INTRO_AMIGA, an intro build carrying a song on the Amiga frequency table, that intro
# too, its render compared with the full Linux build's render of its song, bit for bit.
#   tests/windows/e2e.sh BUILD_WINDOWS BUILD_LINUX [BUILD_INTRO [BUILD_INTRO_AMIGA]]
# WINEPREFIX must name a prefix made beforehand (tests/windows/run.sh makes one per run).
set -euo pipefail
windows_build=$(realpath "$1")
linux_build=$(realpath "$2")
intro_build=${3:+$(realpath "$3")}
amiga_intro_build=${4:+$(realpath "$4")}
here=$(dirname "$(realpath "$0")")
: "${WINEPREFIX:?WINEPREFIX names the prefix to use}"
export WINEDEBUG=-all

work=$(mktemp -d)
pids=()
keep=""
pulse_started=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    # our own server only, through its own runtime folder: never the caller's
    [ -n "$pulse_started" ] && XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_SERVER=unix:$work/run/pulse/native \
        pulseaudio --kill 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    if [ -n "$keep" ]; then echo "e2e: the capture and logs are kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
    echo "e2e: $*" >&2
    echo "e2e: captured $(size_of "$work/heard.raw") bytes; console: $(cat "$work/console.txt" 2>/dev/null)" >&2
    tail -n 5 "$work/console.err" "$work/pulse.log" >&2 2>/dev/null || true
    exit 1
}

# Waits until the command succeeds, polling every 0.1 s; false after $1 seconds.
wait_for() {
    local limit=$(( $1 * 10 ))
    shift
    for ((k = 0; k < limit; k++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
grown_past() { [ "$(size_of "$1")" -ge "$2" ]; }

# Without an audio driver: the same message as on Linux, on stderr, and exit status 1.
cp "$windows_build/dravo.exe" "$windows_build/dravo-render.exe" "$work/"
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null
status=0
(cd "$work" && DISPLAY= wine dravo.exe </dev/null >no-device.out 2>no-device.err) || status=$?
message=$(tr -d '\r' < "$work/no-device.err")
[ "$status" = 1 ] || fail "without an audio driver dravo.exe exits with $status, not 1"
# the message starts on a line of its own, after the banner
case "$message" in
$'\n'"dravo: the audio device cannot be opened: waveOutOpen failed"*) ;;
*) fail "without an audio driver dravo.exe says '$message'" ;;
esac
echo "e2e: without an audio driver: exit status 1 and '${message#$'\n'}'"

# A PulseAudio server of our own: its pipe sink writes what it plays, at real-time pace.
mkdir -m 700 "$work/run" "$work/home"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
export PULSE_SERVER=unix:$work/run/pulse/native
mkfifo "$work/sink.fifo"
cat "$work/sink.fifo" > "$work/heard.raw" &
pids+=($!)
pulse_started=yes
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target=stderr \
    -L "module-pipe-sink file=$work/sink.fifo sink_name=cap format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes" \
    -L module-native-protocol-unix 2>"$work/pulse.log" || fail "pulseaudio did not start: $(cat "$work/pulse.log")"
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null

# Without the system's GSM 6.10 driver, which no built-in decoder stands in for on Windows: the
# message a sample that cannot be decoded gives on Linux, and exit status 1.
status=0
(cd "$work" && DISPLAY= WINEDLLOVERRIDES=msgsm32.acm=d wine dravo.exe </dev/null >no-codec.out 2>no-codec.err) ||
    status=$?
message=$(tr -d '\r' < "$work/no-codec.err")
[ "$status" = 1 ] || fail "without the GSM driver dravo.exe exits with $status, not 1"
case "$message" in
$'\n'"dravo: the carried song cannot be decoded: "*"gsm data of "*" could not be decoded") ;;
*) fail "without the GSM driver dravo.exe says '$message'" ;;
esac
echo "e2e: without the GSM driver: exit status 1 and '${message#$'\n'}'"

# A virtual display: plain `wine dravo.exe` does not receive the key, a wine desktop window does.
display=:$(( 50 + RANDOM % 400 ))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_for 20 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start on $display"

# cmd shows the exit status, which explorer would hide
cd "$work"
wine explorer /desktop=dravo,640x480 cmd /c "dravo.exe & echo ^<EXIT=%errorlevel%^>" >console.txt 2>console.err &
pids+=($!)

wait_for 60 grep -qs "dravo - bedre" console.txt || fail "no banner: $(cat console.txt console.err)"
# where the first sound lies in the capture past its first $1 bytes (none: from its start), counted
# from there as cmp counts, from 1; nothing while there is none
first_sound() {
    tail -c +$(( ${1:-0} + 1 )) heard.raw | cmp - /dev/zero 2>/dev/null |
        sed -n 's/.*differ: byte \([0-9]*\),.*/\1/p' || true
}
heard_sound() { [ -n "$(first_sound "${1:-0}")" ]; }
wait_for 60 heard_sound || fail "no audio reached the sink"
sound_at=$(first_sound)
# five seconds of the song heard (its first Microsoft ADPCM note sounds at 3.8 s), then Escape
# to the desktop window
wait_for 60 grown_past heard.raw $(( sound_at + 5 * 176400 )) || fail "the audio stopped"
window=$(xdotool search --name "dravo - Wine desktop" | head -n 1)
[ -n "$window" ] || fail "no wine desktop window"
xdotool windowfocus --sync "$window"
heard_before_escape=$(size_of heard.raw)
xdotool key Escape
wait_for 30 grep -qs "<EXIT=" console.txt || fail "Escape did not end dravo.exe: $(cat console.txt)"

console=$(tr -d '\r' < console.txt)
expected="dravo - bedre enn deg i hvertfall!!<EXIT=0>"
[ "$console" = "$expected" ] || fail "the console shows '$console', not '$expected'"

# the same frames rendered offline on both systems: bit for bit the same, and what was heard
seconds=$(( heard_before_escape / 176400 + 2 ))
wine dravo-render.exe --seconds "$seconds" rendered.wav </dev/null >/dev/null 2>&1 || fail "dravo-render.exe failed"
"$linux_build/dravo-render" --seconds "$seconds" rendered-linux.wav 2>/dev/null || fail "dravo-render failed"
parted=$(cmp rendered.wav rendered-linux.wav 2>/dev/null | sed -n 's/.*differ: byte \([0-9]*\),.*/\1/p' || true)
[ -z "$parted" ] || fail "dravo-render.exe parts from Linux's dravo-render at frame $(( (parted - 45) / 4 ))"
cmp -s rendered.wav rendered-linux.wav || fail "dravo-render.exe and Linux's dravo-render differ in length"
keep=${DRAVO_KEEP_FAILED:-}
"$here/compare_capture.py" heard.raw rendered-linux.wav "$heard_before_escape"
keep=""
echo "e2e: the banner alone, exit status 0, the song heard as Linux renders it, bit for bit"

[ -n "$intro_build" ] || exit 0

# The intro: the same console, exit status and audio, through the system's codec service alone.
cp "$intro_build/dravo.exe" intro.exe
status=0
DISPLAY= WINEDLLOVERRIDES=msgsm32.acm=d wine intro.exe </dev/null >intro-no-codec.out 2>intro-no-codec.err ||
    status=$?
message=$(tr -d '\r' < intro-no-codec.err)
[ "$status" = 1 ] || fail "without the GSM driver the intro exits with $status, not 1"
case "$message" in
$'\n'"dravo: the carried song cannot be decoded: "*"gsm data of "*" could not be decoded") ;;
*) fail "without the GSM driver the intro says '$message'" ;;
esac
echo "e2e: the intro without the GSM driver: exit status 1 and '${message#$'\n'}'"

# play_intro BUILD NAME SECONDS [LINUX_SONG]: the intro of BUILD played under wine for SECONDS from
# its first sound, then Escape: the banner alone, exit status 0, and what was heard the frames of
# that folder's dravo-render.exe, bit for bit. Its render is then set beside the render of the
# same song by the full Linux build (its carried song, or LINUX_SONG): where a song has Microsoft
# ADPCM, wine's driver rounds otherwise than the built-in decoder from the song's first such note.
play_intro() {
    local build=$1 name=$2 play_seconds=$3 linux_song=${4:-}
    cp "$build/dravo.exe" "$name.exe"
    cp "$build/dravo-render.exe" "$name-render.exe"
    # what the sink plays from here on is this intro's, from a whole frame on
    local from=$(( $(size_of heard.raw) / 4 * 4 ))
    wine explorer /desktop="$name",640x480 cmd /c "$name.exe & echo ^<EXIT=%errorlevel%^>" \
        >"$name-console.txt" 2>"$name-console.err" &
    pids+=($!)
    wait_for 60 grep -qs "dravo - bedre" "$name-console.txt" ||
        fail "no banner from the $name: $(cat "$name-console.txt" "$name-console.err")"
    wait_for 60 heard_sound "$from" || fail "no audio of the $name reached the sink"
    # under wine its start-up can take seconds (on a fresh prefix, wine's wave output waits about
    # 10 s for its RpcSs service to start)
    local sound_at=$(( from + $(first_sound "$from") ))
    local tenths=$(( (sound_at - from) / 17640 ))
    echo "e2e: the $name first sounded $(( tenths / 10 )).$(( tenths % 10 )) s after it was started"
    wait_for 60 grown_past heard.raw $(( sound_at + play_seconds * 176400 )) || fail "the $name's audio stopped"
    local window
    window=$(xdotool search --name "$name - Wine desktop" | head -n 1)
    [ -n "$window" ] || fail "no wine desktop window for the $name"
    xdotool windowfocus --sync "$window"
    local heard_bytes=$(( $(size_of heard.raw) - from ))
    xdotool key Escape
    wait_for 30 grep -qs "<EXIT=" "$name-console.txt" || fail "Escape did not end the $name: $(cat "$name-console.txt")"
    local console
    console=$(tr -d '\r' < "$name-console.txt")
    [ "$console" = "$expected" ] || fail "the $name's console shows '$console', not '$expected'"
    tail -c +$(( from + 1 )) heard.raw > "$name-heard.raw"

    local seconds=$(( heard_bytes / 176400 + 2 ))
    wine "$name-render.exe" --seconds "$seconds" "$name-rendered.wav" </dev/null >/dev/null 2>&1 ||
        fail "the $name's dravo-render.exe failed"
    "$linux_build/dravo-render" ${linux_song:+--song "$linux_song"} --seconds "$seconds" "$name-linux.wav" \
        2>/dev/null || fail "dravo-render failed"
    keep=${DRAVO_KEEP_FAILED:-}
    "$here/compare_capture.py" "$name-heard.raw" "$name-rendered.wav" "$heard_bytes"
    keep=""
    local parted
    parted=$(cmp "$name-rendered.wav" "$name-linux.wav" 2>/dev/null | sed -n 's/.*differ: byte \([0-9]*\),.*/\1/p' || true)
    if [ -n "$parted" ]; then
        local parted_frame=$(( (parted - 45) / 4 ))
        # the carried song's first Microsoft ADPCM note sounds at 3.8 s, frame 167,580
        [ -z "$linux_song" ] && [ "$parted_frame" -ge 167580 ] ||
            fail "the $name's render parts from Linux's at frame $parted_frame, before its first Microsoft ADPCM note"
        echo "e2e: the $name's render through wine's codec service parts from Linux's at frame $parted_frame"
    else
        cmp -s "$name-rendered.wav" "$name-linux.wav" || fail "the $name's render and Linux's differ in length"
        echo "e2e: the $name's render through wine's codec service is Linux's, bit for bit"
    fi
    echo "e2e: the $name: the banner alone, exit status 0, the song heard as the same codec service renders it"
}

play_intro "$intro_build" intro 8
# An intro whose song takes FT2's behaviour on the Amiga frequency table, its samples kept whole:
# only that song's features built in, played as the full build plays it, bit for bit.
[ -z "$amiga_intro_build" ] || play_intro "$amiga_intro_build" amiga-intro 4 "$amiga_intro_build/dravo_carried_song.pack"

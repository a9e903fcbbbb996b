#!/bin/sh
# Rebuilds data/song.pack, the song dravo carries, from its source in tools/make-song/: make-song
# synthesises the instruments and writes the song as a standard XM file, and dravo-pack packs it
# with each instrument's codec. Running it again gives the same bytes.
#
#   tools/make-song.sh            build in build-song/ (or $BUILD_DIR) and rewrite data/song.pack
#   tools/make-song.sh OUT.xm     also keep the XM file, to open it in a tracker
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-song}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target make-song dravo-pack >/dev/null

xm=${1:-}
if [ -z "$xm" ]; then
    xm=$(mktemp "${TMPDIR:-/tmp}/dravo-song.XXXXXX")
    trap 'rm -f "$xm"' EXIT
fi

"$build/make-song" "$xm"
# dravo's own behaviour, which the song was written for (no behaviour mark); drums and the pluck in
# GSM 6.10, the bass in MS ADPCM, the pad in IMA ADPCM, the lead in A-law; the two loops are
# cross-faded over a tenth of their length.
"$build/dravo-pack" pack "$xm" "$root/data/song.pack" \
    --behaviour dravo \
    --codec gsm \
    --instrument-codec 5=ms-adpcm \
    --instrument-codec 6=ima-adpcm \
    --instrument-codec 7=alaw \
    --crossfade 10

#!/usr/bin/env bash
# The Windows stage of ./run.sh test: the engine's tests built for Windows and dravo.exe end to
# end, under wine, in a private wine prefix made once for the run (its first start takes 15 s
# or so).
#   tests/windows/run.sh BUILD_WINDOWS BUILD_LINUX [BUILD_INTRO]
set -euo pipefail
windows_build=$(realpath "$1")
linux_build=$(realpath "$2")
here=$(dirname "$(realpath "$0")")

prefix_dir=$(mktemp -d)
export WINEPREFIX=$prefix_dir/prefix WINEDEBUG=-all
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix_dir"
}
trap cleanup EXIT
# no display while the prefix is made: wine then asks nothing on screen
DISPLAY= wineboot -i >/dev/null 2>&1

ctest --test-dir "$windows_build" --output-on-failure -j 2 --timeout 600
"$here/e2e.sh" "$windows_build" "$linux_build" ${3:+"$(realpath "$3")"}

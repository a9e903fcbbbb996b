#!/usr/bin/env bash
# dravo_add_song as a user meets it, under add_subdirectory(dravo): a project that carries a song
# and plays it builds and runs; each mistake stops the configure with a message that names it.
#   tests/package/add_song.sh SOURCE_DIR SONG.pack
set -euo pipefail
source_dir=$(realpath "$1")
song=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# project NAME CMAKE_BODY: a project of the user's own, beside dravo's tree
project() {
    mkdir -p "$work/$1"
    cat > "$work/$1/CMakeLists.txt" <<EOT
cmake_minimum_required(VERSION 3.25)
project(user C CXX)
add_subdirectory($source_dir dravo)
$2
EOT
    cp "$here/client.c" "$work/$1/client.c"
}

# A user's program around a song of their own: built and run.
project good "add_executable(client client.c)
target_link_libraries(client PRIVATE dravo::dravo)
dravo_add_song(client FILE $song NAME client_song)
target_compile_definitions(client PRIVATE CLIENT_CARRIES_SONG)"
cmake -S "$work/good" -B "$work/good/build" >/dev/null
cmake --build "$work/good/build" -j 2 --target client >"$work/good.log" 2>&1 || { cat "$work/good.log" >&2; exit 1; }
"$work/good/build/client"
echo "add_song: under add_subdirectory, a program carrying its song builds and plays"

# refused CASE EXPECTED CMAKE_BODY: the configure fails, saying EXPECTED
refused() {
    project "$1" "$3"
    if cmake -S "$work/$1" -B "$work/$1/build" >"$work/$1.log" 2>&1; then
        echo "add_song: $1: the configure went through" >&2
        failures=$((failures + 1))
    # CMake wraps its messages: the words are compared with the lines joined
    elif ! tr -s ' \n' '  ' <"$work/$1.log" | grep -qF -- "$2"; then
        echo "add_song: $1: the configure failed without saying \"$2\":" >&2
        cat "$work/$1.log" >&2
        failures=$((failures + 1))
    else
        echo "add_song: $1: refused, saying \"$2\""
    fi
}

refused missing-file "the song $work/missing-file/nowhere.xm for client does not exist" \
    "add_executable(client client.c)
dravo_add_song(client FILE nowhere.xm NAME tune)"
refused keyword "the NAME int is a C or C++ keyword" \
    "add_executable(client client.c)
dravo_add_song(client FILE $song NAME int)"
refused main "the NAME main is a C or C++ keyword (or main)" \
    "add_executable(client client.c)
dravo_add_song(client FILE $song NAME main)"
refused twice "client carries a song named tune already" \
    "add_executable(client client.c)
dravo_add_song(client FILE $song NAME tune)
dravo_add_song(client FILE $song NAME tune)"
refused library-and-program "client and music, which it links, both carry a song named tune" \
    "add_library(music STATIC)
dravo_add_song(music FILE $song NAME tune)
add_executable(client client.c)
target_link_libraries(client PRIVATE music)
dravo_add_song(client FILE $song NAME tune)"
exit $failures

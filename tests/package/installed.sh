#!/usr/bin/env bash
# The library as a user installs and links it: cmake --install to a temporary prefix, then a small
# C program built against it twice and run: with pkg-config (the song read from a file), and with
# find_package(dravo VERSION) in a project of its own (the song carried by dravo_add_song, an .xm
# packed by the installed dravo-pack); find_package taking the same major version only.
#   tests/package/installed.sh BUILD_DIR SONG.pack SONG.xm
set -euo pipefail
build=$(realpath "$1")
pack=$(realpath "$2")
xm=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
for file in include/dravo.h lib/libdravo.a bin/dravo bin/dravo-pack bin/dravo-render lib/pkgconfig/dravo.pc \
            lib/cmake/dravo/dravoConfig.cmake; do
    [ -e "$work/prefix/$file" ] || { echo "installed: no $file under the prefix" >&2; exit 1; }
done

# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/client-pkg-config" "$here/client.c" \
    $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs dravo)
"$work/client-pkg-config" "$pack"
echo "installed: built with pkg-config, pulled a second of $(basename "$pack")"

cmake -S "$here" -B "$work/client" -DCMAKE_PREFIX_PATH="$work/prefix" -DSONG="$xm" -DVERSION="$version" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/client" >/dev/null 2>"$work/build.err" || { cat "$work/build.err" >&2; exit 1; }
"$work/client/client"
echo "installed: built with find_package(dravo $version), pulled a second of $(basename "$xm") carried"
"$here/find_package_versions.sh" "$version" "$work/prefix"

#!/usr/bin/env bash
# The Debian packages as a user meets them, as root: both installed with apt-get; the programs
# run, their pages read; a C host built against /usr with pkg-config, and a CMake project with
# find_package(dravo VERSION) and dravo_add_song that plays through SDL's disk driver what
# dravo-render renders; then both removed, and nothing of them left. However the test ends, the
# packages are removed again: later tests find the machine as it was.
#   tests/package/deb.sh PACKAGES_DIR BUILD_DIR
# BUILD_DIR is a build of the tests (its fixture_song.xm, its dravo-render to compare with).
set -euo pipefail
packages=$(realpath "$1")
build=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
names=(dravo libdravo-dev)

if [ "$(id -u)" -ne 0 ]; then
    echo "deb: skipped: installing packages needs root"
    exit 0
fi
# one such test at a time on a machine (several clones' ./run.sh test): the others wait here
exec 9>/tmp/dravo-deb-test.lock
flock 9
for name in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "installed"; then
        echo "deb: $name is installed on this machine already; the test installs and removes it, so remove it first" \
             "(apt-get purge ${names[*]})" >&2
        exit 1
    fi
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
debs=()
for name in "${names[@]}"; do
    deb=$(ls "$packages/${name}_"*.deb)
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
        { echo "deb: $deb carries version $(dpkg-deb -f "$deb" Version), the project $version" >&2; exit 1; }
    debs+=("$deb")
done

work=$(mktemp -d)
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
remove() { DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge "${names[@]}" >"$work/purge.log" 2>&1; }
trap 'remove || true; rm -rf "$work"' EXIT

# what the packages hold, and which of those paths the machine has before
for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '{ print $NF }' | sed 's|^\./|/|; s|/$||' |
    grep -v '^$' | sort -u >"$work/contents"
while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/contents" >"$work/before"

DEBIAN_FRONTEND=noninteractive "${apt[@]}" install --no-install-recommends "${debs[@]}" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
for name in "${names[@]}"; do dpkg -L "$name"; done | sort -u >"$work/listed"
for path in /usr/bin/dravo /usr/bin/dravo-pack /usr/bin/dravo-render /usr/share/man/man1/dravo.1.gz \
            /usr/share/man/man3/dravo.3.gz /usr/include/dravo.h /usr/share/doc/dravo/copyright; do
    grep -qx "$path" "$work/listed" || { echo "deb: the packages do not hold $path" >&2; exit 1; }
done
echo "deb: installed ${names[*]} $version ($(wc -l <"$work/listed") paths)"

said=$(dravo --version)
[ "$said" = "dravo $version" ] || { echo "deb: dravo --version says \"$said\"" >&2; exit 1; }
for page in "1 dravo" "1 dravo-pack" "1 dravo-render" "3 dravo"; do
    # shellcheck disable=SC2086  # section and name
    text=$(MANWIDTH=80 man $page 2>&1 | col -b)
    grep -q "^NAME" <<<"$text" && grep -q "dravo $version" <<<"$text" ||
        { echo "deb: man $page does not render:" >&2; echo "$text" >&2; exit 1; }
done
echo "deb: $said; man dravo, dravo-pack, dravo-render and 3 dravo render"

# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/client-pkg-config" "$here/client.c" \
    $(pkg-config --cflags --libs dravo)
"$work/client-pkg-config" "$build/fixture_song.xm"
echo "deb: built against /usr with pkg-config, pulled a second of fixture_song.xm"

cmake -S "$here" -B "$work/client" -DSONG="$build/fixture_song.xm" -DVERSION="$version" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/client" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/heard.raw" "$work/client/client" --play
# dravo_add_song packs with dravo-pack's defaults; dravo-render keeps an XM's samples whole, so it
# renders the song packed the same way
"$build/dravo-pack" pack "$build/fixture_song.xm" "$work/song.pack" >/dev/null 2>&1
"$build/dravo-render" --song "$work/song.pack" "$work/rendered.wav" 2>/dev/null
# heard as rendered: the driver's silence before the song, then the render's frames in order with
# nothing but silence between them (a gap where the device waited, never a repeat), then silence
python3 - "$work/heard.raw" "$work/rendered.wav" <<'EOT'
import sys
heard = open(sys.argv[1], "rb").read()
rendered = open(sys.argv[2], "rb").read()[44:]
frames = lambda data: [data[k:k + 4] for k in range(0, len(data) - 3, 4)]
heard, rendered = frames(heard), frames(rendered)
silence = b"\0" * 4
lead = lambda s: next((k for k, f in enumerate(s) if f != silence), len(s))
h, r = lead(heard) - lead(rendered), 0
if h < 0:
    sys.exit("deb: the played song begins later than the render")
while r < len(rendered):
    if h >= len(heard):
        sys.exit(f"deb: only {r} of the render's {len(rendered)} frames were heard")
    if heard[h] == rendered[r]:
        h, r = h + 1, r + 1
    elif heard[h] == silence:
        h += 1
    else:
        sys.exit(f"deb: heard frame {h} is not the render's frame {r}")
if any(f != silence for f in heard[h:]):
    sys.exit("deb: something was heard after the render's last frame")
print(f"deb: played through SDL's disk driver: the render's {len(rendered)} frames, as rendered")
EOT
echo "deb: the CMake project with find_package(dravo $version) and dravo_add_song built, played and was heard"
"$here/find_package_versions.sh" "$version"

remove || { cat "$work/purge.log" >&2; exit 1; }
left=$(comm -23 "$work/contents" "$work/before" | while read -r path; do [ -e "$path" ] && echo "$path"; done || true)
for name in "${names[@]}"; do
    ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "installed" ||
        { echo "deb: $name is still installed after the purge" >&2; exit 1; }
done
[ -z "$left" ] || { echo "deb: left after the purge:" >&2; echo "$left" >&2; exit 1; }
echo "deb: removed: none of the $(wc -l <"$work/contents") paths the packages brought is left"

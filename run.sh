#!/usr/bin/env bash
# Sets up what dravo needs, builds it, and plays the song or runs the tests.
#   ./run.sh play    install missing packages, build, play the carried song (Escape stops it)
#   ./run.sh test    install missing packages, build, run every test (normal, address/undefined
#                    sanitizer, thread sanitizer builds, the site in headless Chromium and Firefox and
#                    the npm package under three bundlers; then the Windows build under wine)
#   ./run.sh bench   build the release configuration, run the benchmarks, measure the player,
#                    compare offline rendering with xmp and openmpt123, then dravo.exe under wine,
#                    then the site's sizes, what Chromium really plays and how long the studio holds
#                    the page's thread
#   ./run.sh web [build]  build the site (the player as WebAssembly and the packing studio) into
#                    build-web/site and the npm package beside it (build-web/dravo-VERSION.tgz), and
#                    serve the site on http://localhost:8000/ until Ctrl-C (or only build them)
#   ./run.sh package  build the Debian packages dravo and libdravo-dev into build-package/packages/
#                    and check them with lintian
#   ./run.sh fuzz [SECONDS]  build the libFuzzer targets with clang and run each for SECONDS
#                    (default 60); inputs that crash go to build-fuzz/findings/, to be kept under
#                    tests/fuzz/regressions/ once mended
# Every build goes through ccache, whose cache lives outside the tree (~/.cache/ccache): a new
# clone builds from what any clone compiled before.
set -euo pipefail
cd "$(dirname "$0")"

# what building and playing needs
packages=(cmake g++ make pkg-config libsdl2-dev libgsm1-dev ccache)
# what the tests need besides: GoogleTest and Google Benchmark, the reference codecs and players,
# the Windows build and wine, PulseAudio
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev sox libsox-fmt-all ffmpeg tmux
               libxmp-dev xmp libopenmpt-dev
               mingw-w64 wine wine64 xvfb xdotool pulseaudio python3)
# only for ./run.sh bench: the other player the offline rendering is compared with (beside xmp)
bench_packages=(openmpt123)
# for the site (./run.sh web, and its tests in ./run.sh test): the compiler to WebAssembly, the
# browsers the tests drive, and the server that serves it (npm, which packs the npm package and
# installs the tests' bundlers, comes with the machine's Node.js)
web_packages=(emscripten chromium firefox-esr python3)
# for the Debian packages (./run.sh package, and their test in ./run.sh test): the man pages'
# markup, dpkg-shlibdeps, the package checker, and man to read the pages
package_packages=(scdoc gzip dpkg-dev lintian man-db)
jobs=$(nproc 2>/dev/null || echo 2)

# The compiler cache for every build folder (a folder configured before keeps what it had): paths
# inside the tree are taken relative to it and the folder compiled in is left out of the key, so
# that a clone elsewhere finds the objects of this one.
use_ccache() {
    command -v ccache >/dev/null || return 0
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER-ccache}
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER-ccache}
    export CCACHE_BASEDIR=${CCACHE_BASEDIR-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR-1}
}

setup() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

# The site in build-web/site: the native build's dravo-pack packs or checks its song, and its
# programs are what the site's tests compare with. Debian's emscripten runs its JavaScript tools
# with the node modules Debian installs, where a node from elsewhere does not look.
web_build() {
    export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    # a build folder that ./run.sh play or test set up stays as it is; a new one has the tools alone
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVO_TESTS_ENABLED=OFF         -DDRAVO_BENCH=OFF -DDRAVO_EXAMPLES_ENABLED=OFF >/dev/null
    cmake --build build -j "$jobs" --target dravo-pack dravo-render
    emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=MinSizeRel -DDRAVO_HOST_TOOLS="$PWD/build" "$@" >/dev/null
    cmake --build build-web -j "$jobs"
}

run_tests() {
    local dir=$1
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

# The Debian packages in build-package/packages, checked by lintian (cmake/dravo_package.cmake).
# The objects are those of a build folder configured alike (./run.sh test's build), which the
# compiler cache then hands over.
package_build() {
    build build-package -DCMAKE_INSTALL_PREFIX=/usr -DDRAVO_PACKAGE=ON -DDRAVO_TESTS_ENABLED=OFF -DDRAVO_BENCH=OFF \
        -DDRAVO_EXAMPLES_ENABLED=OFF "$@"
    rm -rf build-package/packages
    (cd build-package && cpack >cpack.log) || { cat build-package/cpack.log >&2; return 1; }
    lintian --fail-on error,warning build-package/packages/*.deb 2>&1 | grep -v "root privileges" || true
    lintian --fail-on error,warning build-package/packages/*.deb >/dev/null 2>&1
}

# ./run.sh test builds the trees after the first one in the background, one after another, while
# the suites of the trees before run: at a low priority while a suite runs (nice 10, a tenth of a
# suite's share where both want a core), at the usual one while the suites wait for a tree (a
# priority raised again needs root, as in CI; otherwise the builds stay low). Each tree's output
# goes to build-logs/TREE.log.
logs=build-logs
# behind STEP COMMAND...: one step of the background builds
behind() {
    local step=$1
    shift
    local status=0
    "$@" >"$logs/$step.log" 2>&1 || status=$?
    echo "$status" >"$logs/$step.status"
    return "$status"
}
# priority NICE: the background builds' priority, from now on
priority() { renice -n "$1" -g "$background" >/dev/null 2>&1 || true; }
# ready STEP: waits for a background step, at the usual priority; fails with its log if it failed
ready() {
    priority 0
    while [ ! -f "$logs/$1.status" ]; do
        kill -0 "$background" 2>/dev/null || [ -f "$logs/$1.status" ] ||
            { echo "the background builds stopped before $1" >&2; return 1; }
        sleep 1
    done
    priority 10
    [ "$(cat "$logs/$1.status")" = 0 ] || { tail -n 60 "$logs/$1.log" >&2; echo "$1 failed: $logs/$1.log" >&2; return 1; }
}

# The intro around a song on the Amiga frequency table, FT2's behaviour and samples kept whole, where
# ../shared/xm holds one.
amiga_song=../shared/xm/libxm_pitch-slides-amiga.xm
amiga_intro_build() {
    if [ ! -f "$amiga_song" ]; then
        echo "the Amiga-table intro: $amiga_song is absent: skipped"
        return 0
    fi
    cmake -S . -B build-windows-intro-amiga -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
        -DDRAVO_INTRO=ON -DDRAVO_SONG="$(realpath "$amiga_song")" -DDRAVO_HOST_TOOLS="$PWD/build" -DDRAVO_WERROR=ON >/dev/null
    cmake --build build-windows-intro-amiga -j "$jobs" --target dravo dravo-render
}

case "${1:-}" in
play)
    setup
    use_ccache
    # the program alone: no tests, benchmarks or examples
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVO_TESTS_ENABLED=OFF -DDRAVO_BENCH=OFF \
        -DDRAVO_EXAMPLES_ENABLED=OFF >/dev/null
    cmake --build build -j "$jobs" --target dravo >/dev/null
    exec ./build/dravo
    ;;
test)
    packages+=("${test_packages[@]}" "${web_packages[@]}" "${package_packages[@]}")
    setup
    use_ccache
    build build -DDRAVO_WERROR=ON -DDRAVO_TESTS_ENABLED=ON -DDRAVO_BENCH=ON -DDRAVO_EXAMPLES_ENABLED=ON
    rm -rf "$logs"
    mkdir -p "$logs"
    echo "Building the other trees in the background (their output in $logs/)"
    set -m  # the background builds as a process group of their own, ended with the script
    (
        renice -n 10 -p "$BASHPID" >/dev/null
        behind build-asan build build-asan -DDRAVO_SANITIZE=address -DDRAVO_BENCH=OFF -DDRAVO_WERROR=ON &&
        # the tests that run the render thread
        behind build-tsan build build-tsan -DDRAVO_SANITIZE=thread -DDRAVO_BENCH=OFF -DDRAVO_WERROR=ON \
            -DDRAVO_EXAMPLES_ENABLED=OFF -DDRAVO_TESTS='^test_(player|dravo_lib|dravo_steer)$' &&
        # the packages, of build's objects
        behind build-package package_build -DDRAVO_WERROR=ON &&
        # the site, against build's programs
        behind build-web web_build -DDRAVO_WERROR=ON &&
        behind build-windows build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DDRAVO_WERROR=ON &&
        # the intro build: its dravo.exe, and the dravo-render that decodes as it does
        behind build-windows-intro sh -c "cmake -S . -B build-windows-intro -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
            -DCMAKE_BUILD_TYPE=Release -DDRAVO_INTRO=ON -DDRAVO_HOST_TOOLS=$PWD/build -DDRAVO_WERROR=ON >/dev/null &&
            cmake --build build-windows-intro -j $jobs --target dravo dravo-render" &&
        # and one around a song on the Amiga frequency table, which only such a song builds in
        behind build-windows-intro-amiga amiga_intro_build
    ) &
    background=$!
    set +m
    trap 'kill -- -$background 2>/dev/null || true' EXIT
    run_tests build
    ready build-asan
    run_tests build-asan
    ready build-tsan
    run_tests build-tsan
    # the Debian packages installed, used and removed; every place that carries the version
    ready build-package
    tests/package/deb.sh build-package/packages build
    # the site, in headless Chromium and Firefox against this build's programs, and the npm package
    # bundled as its users bundle it
    ready build-web
    python3 tests/web/test_web.py build build-web
    tests/package/version.sh build build-package/packages build-web
    ready build-windows
    ready build-windows-intro
    ready build-windows-intro-amiga
    amiga_intro=()
    [ -f build-windows-intro-amiga/dravo.exe ] && amiga_intro=(build-windows-intro-amiga)
    tests/windows/run.sh build-windows build build-windows-intro "${amiga_intro[@]}"
    tests/intro/songs.sh build ../shared/xm/libxm_arpeggio.xm ../shared/xm/libxm_volume-envelope.xm \
        ../shared/xm/song_drozerix_bit_loader.xm "$amiga_song"
    ;;
bench)
    packages+=("${test_packages[@]}" "${bench_packages[@]}" "${web_packages[@]}")
    setup
    use_ccache
    build build-release -DCMAKE_BUILD_TYPE=Release
    for b in build-release/bench_*; do [ -x "$b" ] && "$b"; done
    bench/measure.sh build-release
    bench/startup.sh build-release
    bench/compare.sh build-release
    bench/behaviours.sh build-release
    bench/samples.py build-release
    bench/windows.sh build-windows-release
    bench/intro.sh build-release
    tests/intro/songs.sh build-release
    # the site: its sizes, and Chromium's real output against the render
    web_build
    bench/web_sizes.sh build-web/site
    python3 bench/web_audio.py build build-web
    python3 bench/web_studio.py build-web
    ;;
web)
    packages+=("${web_packages[@]}")
    setup
    use_ccache
    web_build
    echo "The site is in build-web/site ($(du -sh build-web/site | cut -f1)); bench/web_sizes.sh measures it."
    ls build-web/dravo-*.tgz 2>/dev/null | sed 's/^/The npm package: /' || echo "No npm package: npm is not installed"
    [ "${2:-}" = build ] && exit 0
    echo "Serving it on http://localhost:8000/ (Ctrl-C stops)"
    exec python3 -m http.server 8000 --bind localhost --directory build-web/site
    ;;
package)
    packages+=("${package_packages[@]}")
    setup
    use_ccache
    package_build
    echo "The packages are in build-package/packages (install: apt-get install ./build-package/packages/*.deb)"
    ;;
fuzz)
    seconds=${2:-60}
    packages+=("${test_packages[@]}" clang libclang-rt-14-dev)
    setup
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVO_FUZZ=ON \
        -DDRAVO_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzz_packed fuzz_xm fuzz_codec fuzz_state
    # working corpora live in the (ignored) build folder, seeded with the carried song, the
    # shared XM files and every kept regression input
    for target in packed xm codec state; do
        corpus=build-fuzz/corpus/$target
        mkdir -p "$corpus" build-fuzz/findings/$target
        cp -n tests/fuzz/regressions/$target/* "$corpus"/ 2>/dev/null || true
    done
    cp -n data/song.pack build-fuzz/corpus/packed/
    cp -n ../shared/xm/*.xm build-fuzz/corpus/xm/ 2>/dev/null || echo "../shared/xm is absent: the XM corpus starts without real songs"
    for codec in 0 1 2 3 4 5; do  # a codec byte, a full destination, then codec data
        [ -e build-fuzz/corpus/codec/seed-$codec ] ||
            { printf "\\$(printf %o $codec)\\000"; head -c 1040 data/song.pack | tail -c 520; } > build-fuzz/corpus/codec/seed-$codec
    done
    status=0
    for target in packed xm codec state; do
        echo "== fuzz_$target for $seconds s"
        ./build-fuzz/fuzz_$target build-fuzz/corpus/$target -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix=build-fuzz/findings/$target/ 2>&1 | grep -E "^#|ERROR|SUMMARY|stat::|Test unit|fuzz_" | tail -n 8 ||
            true
        [ -z "$(ls -A build-fuzz/findings/$target)" ] || { echo "findings in build-fuzz/findings/$target"; status=1; }
    done
    exit $status
    ;;
*)
    echo "usage: ./run.sh play|test|bench|web [build]|package|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac

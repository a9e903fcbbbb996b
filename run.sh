#!/usr/bin/env bash
# Sets up what dravo needs, builds it, and plays the song or runs the tests.
#   ./run.sh play    install missing packages, build, play the carried song (Escape stops it)
#   ./run.sh test    install missing packages, build, run every test (normal, address/undefined
#                    sanitizer, thread sanitizer builds; then the Windows build under wine)
#   ./run.sh bench   build the release configuration, run the benchmarks and measure the player
#                    (on Linux, then dravo.exe under wine)
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config libsdl2-dev libgsm1-dev
          libgtest-dev libgmock-dev libbenchmark-dev sox libsox-fmt-all ffmpeg tmux
          libxmp-dev xmp
          mingw-w64 wine wine64 xvfb xdotool pulseaudio python3)
jobs=$(nproc 2>/dev/null || echo 2)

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

run_tests() {
    local dir=$1
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

case "${1:-}" in
play)
    setup
    build build >/dev/null
    exec ./build/dravo
    ;;
test)
    setup
    build build -DDRAVO_WERROR=ON
    run_tests build
    build build-asan -DDRAVO_SANITIZE=address -DDRAVO_BENCH=OFF -DDRAVO_WERROR=ON
    run_tests build-asan
    # the tests that run the render thread
    build build-tsan -DDRAVO_SANITIZE=thread -DDRAVO_BENCH=OFF -DDRAVO_WERROR=ON -DDRAVO_TESTS='^test_player$'
    run_tests build-tsan
    build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
    tests/windows/run.sh build-windows build
    ;;
bench)
    setup
    build build-release -DCMAKE_BUILD_TYPE=Release
    for b in build-release/bench_*; do [ -x "$b" ] && "$b"; done
    bench/measure.sh build-release
    bench/startup.sh build-release
    bench/windows.sh build-windows-release
    ;;
*)
    echo "usage: ./run.sh play|test|bench" >&2
    exit 2
    ;;
esac

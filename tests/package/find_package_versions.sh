#!/usr/bin/env bash
# find_package(dravo VERSION) against an installed dravo (a prefix, or /usr): the installed
# version and its major.minor are taken, the next major version and the one before are refused,
# saying which version was found.
#   tests/package/find_package_versions.sh VERSION [PREFIX]
set -euo pipefail
version=$1
prefix=${2:+-DCMAKE_PREFIX_PATH=$2}
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/CMakeLists.txt" <<'EOT'
cmake_minimum_required(VERSION 3.25)
project(asks C)
find_package(dravo ${VERSION} REQUIRED)
EOT
failures=0
asks=("$version" "$major.$minor" "$((major + 1))" "$((major + 1)).0.0")
[ "$major" -eq 0 ] || asks+=("$((major - 1))")
for asked in "${asks[@]}"; do
    rm -rf "$work/build"
    if cmake -S "$work" -B "$work/build" -DVERSION="$asked" $prefix >"$work/log" 2>&1; then
        outcome=taken
    else
        outcome=refused
    fi
    expected=taken
    [ "${asked%%.*}" = "$major" ] || expected=refused
    if [ "$outcome" != "$expected" ]; then
        echo "find_package(dravo $asked): $outcome, where dravo $version should be $expected" >&2
        cat "$work/log" >&2
        failures=$((failures + 1))
    elif [ "$outcome" = refused ] && ! grep -q "version: $version" "$work/log"; then
        echo "find_package(dravo $asked): refused without naming the version found ($version):" >&2
        cat "$work/log" >&2
        failures=$((failures + 1))
    else
        echo "find_package(dravo $asked) against $version: $outcome"
    fi
done
exit $failures

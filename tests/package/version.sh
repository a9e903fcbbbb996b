#!/usr/bin/env bash
# Every place that carries dravo's version says the project's (project() in CMakeLists.txt): the
# header's macros and dravo_version() as a program sees them, each program's --version, dravo.pc,
# the CMake package's version file and the man pages of a build; and, where they are given, the
# Debian packages' control files, and the web build's package.json and the site's player module
# (whose dravo.version() returns the string it carries).
#   tests/package/version.sh BUILD_DIR [PACKAGES_DIR] [WEB_BUILD_DIR]
set -euo pipefail
build=$(realpath "$1")
packages=${2:-}
web=${3:-}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
failures=0

# says PLACE WHAT: WHAT must be the version
says() {
    if [ "$2" = "$version" ]; then
        places+=("$1")
    else
        echo "version: $1 says \"$2\", the project $version" >&2
        failures=$((failures + 1))
    fi
}
places=()

read -r macros library < <("$build/dravo-version")
says "dravo.h's DRAVO_VERSION_*" "$macros"
says "dravo_version()" "$library"
for program in dravo dravo-pack dravo-render; do
    said=$("$build/$program" --version)
    says "$program --version" "${said#"$program "}"
done
says dravo.pc "$(sed -n 's/^Version: //p' "$build/installed/dravo.pc")"
says dravoConfigVersion.cmake "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/installed/dravoConfigVersion.cmake")"
for page in "$build"/man/*.gz; do
    says "the page $(basename "$page" .gz)" "$(zcat "$page" | sed -n 's/^\.TH .* "dravo \([^"]*\)".*/\1/p')"
done
if [ -n "$packages" ]; then
    for deb in "$packages"/*.deb; do says "$(basename "$deb")" "$(dpkg-deb -f "$deb" Version)"; done
fi
if [ -n "$web" ]; then
    while read -r json; do
        says "${json#"$web/"}" "$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$json")"
    # (not the web tests' consumer project, which installs the package and carries no version)
    done < <(find "$web" -name package.json -not -path '*/node_modules/*' -not -path "$web/consumer/*")
    # the version-like C strings in the player module's data: one, the project's
    for module in "$web"/site/dravo-player.wasm; do
        [ -f "$module" ] || { echo "version: no $module" >&2; failures=$((failures + 1)); continue; }
        says "the site's $(basename "$module") (dravo.version())" "$(python3 -c '
import re, sys
data = open(sys.argv[1], "rb").read()
print(" ".join(sorted({m.decode() for m in re.findall(rb"(?<![0-9.])([0-9]+[.][0-9]+[.][0-9]+)\0", data)})))
' "$module")"
    done
fi
[ "$failures" -eq 0 ] && echo "version: ${#places[@]} places say $version: ${places[*]}"
exit $failures

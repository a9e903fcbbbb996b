#!/usr/bin/env bash
# The man pages say what the programs and the header say: every option and command a program's
# --help names is in its page, every function, macro and record of include/dravo.h in dravo(3);
# and man renders each page without a warning (as lintian checks it).
#   tests/package/man_pages.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
failures=0

# page FILE: the page as man shows it, plain; fails on groff's or man's warnings
page() {
    local text warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "man: $(basename "$1") renders with warnings: $warnings" >&2
        return 1
    fi
    LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$1" 2>/dev/null | col -b
}

# expect PAGE WHAT NAMES...: each name is in the page
expect() {
    local name=$1 what=$2 text
    shift 2
    text=$(page "$build/man/$name.gz") || { failures=$((failures + 1)); return; }
    for word in "$@"; do
        if ! grep -qF -- "$word" <<<"$text"; then
            echo "man: $name does not name $what $word" >&2
            failures=$((failures + 1))
        fi
    done
}

for program in dravo dravo-pack dravo-render; do
    mapfile -t options < <("$build/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
    expect "$program.1" "the option" "${options[@]}"
    echo "man: $program.1 names its ${#options[@]} options: ${options[*]}"
done
mapfile -t commands < <("$build/dravo-pack" --help | sed -nE 's/^ *(usage:)? *dravo-pack ([a-z]+) .*/\2/p' | sort -u)
expect dravo-pack.1 "the command" "${commands[@]}"
echo "man: dravo-pack.1 names its commands: ${commands[*]}"

mapfile -t names < <(grep -oE '\b(dravo_[a-z_]+) *\(|\bDRAVO_[A-Z_]+\b|\bDravo[A-Za-z]+\b' "$source/include/dravo.h" |
                     sed -E 's/ *\($//' | grep -v '^DRAVO_H$' | sort -u)
expect dravo.3 "the header's" "${names[@]}"
echo "man: dravo.3 names the header's ${#names[@]} functions, macros and records"
exit $failures

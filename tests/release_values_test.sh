#!/usr/bin/env bash
# The release's names and addresses are each written once, in
# cmake/Release.cmake: no other file of the source spells one out, so that
# what is set there reaches every file that shows it. The docs may name them.
# Usage: release_values_test.sh SOURCE_FOLDER
set -euo pipefail
cd "$1"
failures=0
for name in QUILLFEN_APP_ID QUILLFEN_PUBLISHER QUILLFEN_CONTACT QUILLFEN_HOMEPAGE QUILLFEN_SOURCE_URL \
    QUILLFEN_RELEASE_DATE QUILLFEN_RELEASE_DATE_RFC2822; do
    value=$(cmake -DPRINT="$name" -P cmake/Release.cmake)
    found=$(grep -rlF --exclude-dir=.git --exclude-dir=build --exclude='*.md' -- "$value" . |
        grep -vx ./cmake/Release.cmake || true)
    if [[ -n $found ]]; then
        echo "FAILED: $name ($value) is spelt out again in:" $found
        failures=$((failures + 1))
    fi
done

# The release date: every time stamp in the packages is its noon, UTC; a
# date that is no day of the calendar stops the build rather than let a
# tool take today's.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while read -r date expected; do
    sed "s/^set(QUILLFEN_RELEASE_DATE .*)$/set(QUILLFEN_RELEASE_DATE $date)/" cmake/Release.cmake >"$work/Release.cmake"
    got=$(cmake -DPRINT=QUILLFEN_RELEASE_EPOCH -P "$work/Release.cmake" 2>/dev/null || echo refused)
    if [[ $got != "$expected" ]]; then
        echo "FAILED: the release date '$date' gives $got, not $expected"
        failures=$((failures + 1))
    fi
done <<EOF_DATES
1970-01-01 43200
2024-02-29 1709208000
2100-03-01 4107585600
2023-02-29 refused
2026-13-01 refused
26-12-15 refused
"" refused
EOF_DATES
# A name that cmake/Release.cmake does not set stops a script that asks for it.
if cmake -DPRINT=QUILLFEN_NO_SUCH_VALUE -P cmake/Release.cmake >/dev/null 2>&1; then
    echo "FAILED: a release value that is not set gives no error"
    failures=$((failures + 1))
fi
exit $((failures > 0))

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
exit $((failures > 0))

#!/usr/bin/env bash
# The palettes' file type, installed as the package installs it: pal0-*.dat
# files are palettes and no other .dat file is, and the desktop entry is the
# program that opens them.
# Usage: mime_test.sh MIME_XML DESKTOP_ENTRY PROGRAM
set -euo pipefail
mime_xml=$1 desktop=$2 program=$3
work=$(mktemp -d /tmp/quillfen-mime-test-XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/share/mime/packages" "$work/share/applications" "$work/home" "$work/files"
cp "$mime_xml" "$work/share/mime/packages/quillfen.xml"
cp "$desktop" "$work/share/applications/"
# What the system's triggers do when the package is installed. The note
# that the folder is not searched is for users who forget the next line.
update-mime-database "$work/share/mime" >/dev/null 2>&1
update-desktop-database "$work/share/applications"
export XDG_DATA_HOME=$work/home XDG_DATA_DIRS=$work/share:/usr/share
# GIO lists an entry only when its program is on the PATH.
export PATH=$(dirname "$program"):$PATH

type=$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$desktop")
failures=0
for file in pal0-7.dat PAL0-7.DAT other.dat pal1-7.dat pal0-7.dat.bak; do
    head -c 1024 /dev/zero >"$work/files/$file"
    found=$(gio info -a standard::content-type "$work/files/$file" | sed -n 's/^ *standard::content-type: //p')
    case $file in
    pal0-7.dat | PAL0-7.DAT) ours=true ;;
    *) ours=false ;;
    esac
    is_ours=false
    [[ $found == "$type" ]] && is_ours=true
    if [[ $is_ours == "$ours" ]]; then
        echo "ok: $file is $found"
    else
        echo "FAILED: $file is $found"
        failures=$((failures + 1))
    fi
done
# Read whole: grep -q would stop at the first match and end gio with SIGPIPE,
# which pipefail would count as a failure.
offered=$(gio mime "$type")
if grep -qx $'\t'"$(basename "$desktop")" <<<"$offered"; then
    echo "ok: $(basename "$desktop") opens $type"
else
    echo "FAILED: $(basename "$desktop") is not offered for $type"
    echo "$offered"
    failures=$((failures + 1))
fi
exit $((failures > 0))

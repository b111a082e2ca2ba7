#!/usr/bin/env bash
# Checks the packages that scripts/package left in build/package: what the
# .deb holds and says of itself, what lintian thinks of it, that its
# quillfen-cli works; what the Windows zip holds, and that the installer
# installs, runs and uninstalls silently under Wine; and that a second build
# of the same sources, elsewhere and later, gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package-linux/CMakeCache.txt)
deb=$PWD/$out/quillfen_${version}_amd64.deb
zip=$PWD/$out/Quillfen-${version}-win64.zip
setup=$PWD/$out/Quillfen-${version}-win64-setup.exe
work=$(mktemp -d /tmp/quillfen-package-test-XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
check() { # what, then the command that must succeed
    local what=$1
    shift
    if "$@" >"$work/output" 2>&1; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        sed 's/^/    /' "$work/output"
        failures=$((failures + 1))
    fi
}
same() { # expected, actual
    [[ $1 == "$2" ]] || { printf 'expected:\n%s\ngot:\n%s\n' "$1" "$2"; return 1; }
}

# ---- The Debian package ------------------------------------------------------

icons=""
for size in 16 24 32 48 64 128 256; do
    icons+="./usr/share/icons/hicolor/${size}x${size}/apps/org.example.quillfen.png"$'\n'
done
expected_files=$(sort <<EOF_FILES
./usr/bin/quillfen
./usr/bin/quillfen-cli
./usr/share/applications/org.example.quillfen.desktop
./usr/share/doc/quillfen/changelog.gz
./usr/share/doc/quillfen/copyright
${icons}./usr/share/icons/hicolor/scalable/apps/org.example.quillfen.svg
./usr/share/lintian/overrides/quillfen
./usr/share/man/man1/quillfen-cli.1.gz
./usr/share/man/man1/quillfen.1.gz
./usr/share/metainfo/org.example.quillfen.metainfo.xml
./usr/share/mime/packages/org.example.quillfen.xml
EOF_FILES
)
check ".deb holds its files" same "$expected_files" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
# An install from source has the same files but lintian's overrides, which
# only the .deb needs.
cmake --install build/package-linux --prefix "$work/from-source/usr" >/dev/null
check "install from source holds the .deb's files but lintian's" same \
    "$(grep -v /lintian/ <<<"$expected_files")" "$(cd "$work/from-source" && find . -type f | sort)"
check ".deb package name" same quillfen "$(dpkg-deb -f "$deb" Package)"
check ".deb version" same "$version" "$(dpkg-deb -f "$deb" Version)"
check ".deb architecture" same amd64 "$(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in fonts-liberation2 libc6 libqt6widgets6 libstdc++6; do
    check ".deb depends on $dependency" grep -q "\b$dependency\b" <<<"$depends"
done
check ".deb suggests qt6-wayland" grep -q "\bqt6-wayland\b" <<<"$(dpkg-deb -f "$deb" Suggests)"
check ".deb recommends qt6-translations-l10n" \
    grep -q "\bqt6-translations-l10n\b" <<<"$(dpkg-deb -f "$deb" Recommends)"
check "lintian finds no errors or warnings" lintian --fail-on error,warning "$deb"

dpkg-deb -x "$deb" "$work/root"
head -c 1024 /dev/urandom >"$work/pal0-in.dat"
{ tail -c 576 "$work/pal0-in.dat"; head -c 448 "$work/pal0-in.dat"; } >"$work/expected.dat"
check "the packaged quillfen-cli converts a palette" \
    "$work/root/usr/bin/quillfen-cli" "$work/pal0-in.dat" "$work/pal0-sky"
check "... to the sky palette" cmp "$work/expected.dat" "$work/pal0-sky.dat"
check "the desktop entry is valid" \
    desktop-file-validate "$work/root/usr/share/applications/org.example.quillfen.desktop"
check "the AppStream metainfo is valid" \
    appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.example.quillfen.metainfo.xml"
check "the metainfo names this release" \
    grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/org.example.quillfen.metainfo.xml"
help=$("$work/root/usr/bin/quillfen-cli" --help)
for option in $(grep -oE '^  --[a-z]*' <<<"$help"); do
    check "the manual page describes $option" grep -qF -- "*$option*" resources/man/quillfen-cli.1.scd
done
# The window's own options: answered without a display.
window_help=$("$work/root/usr/bin/quillfen" --help)
for option in $(grep -oE '^  --[a-z]*' <<<"$window_help"); do
    check "quillfen's manual page describes $option" grep -qF -- "*$option*" resources/man/quillfen.1.scd
done
for status in 0 1 2; do
    check "--help and the manual page give exit status $status" \
        bash -c "grep -qE '(: |, )$status ' <<<\"\$1\" && grep -qxF '*$status*' resources/man/quillfen-cli.1.scd" _ "$help"
done

# ---- Windows -----------------------------------------------------------------

expected_zip=$(for file in LICENSE.txt Quillfen.exe README.txt quillfen-cli.exe; do
    echo "Quillfen-$version-win64/$file"
done | sort)
check "the zip holds the programs and their texts" same "$expected_zip" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)"

export WINEPREFIX=$work/wineprefix
wine=$PWD/scripts/wine
winepath() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
"$wine" --setup
check "the installer runs silently" "$wine" "$setup" /S
"$wine" --server -w
installed=$(winepath 'C:\users\root\AppData\Local\Programs\Quillfen')
[[ -d $installed ]] || installed=$(winepath "$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')\\Programs\\Quillfen")
shortcut=$(winepath "$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs\\Quillfen.lnk")
for file in Quillfen.exe quillfen-cli.exe README.txt LICENSE.txt Uninstall.exe; do
    check "installed: $file" test -f "$installed/$file"
done
check "installed: the Start menu shortcut" test -f "$shortcut"
check "installed: the entry in Apps & features" \
    bash -c "'$wine' reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillfen' /v DisplayVersion | grep -q '$version'"
app_key='HKCU\Software\Classes\Applications\Quillfen.exe'
check "installed: Quillfen.exe opens a file given to it" \
    bash -c "'$wine' reg query '$app_key\shell\open\command' /ve | tr -d '\r' | grep -qF '\Quillfen.exe\" \"%1\"'"
check "installed: Quillfen.exe is offered for .dat files" \
    bash -c "'$wine' reg query '$app_key\SupportedTypes' /v .dat >/dev/null"
check "installed: Quillfen.exe has a friendly name" \
    bash -c "'$wine' reg query '$app_key' /v FriendlyAppName | grep -q Quillfen"
check "installed: Quillfen.exe is not the default for .dat" \
    bash -c "! '$wine' reg query 'HKCU\Software\Classes\.dat' >/dev/null 2>&1 && ! '$wine' reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\.dat' >/dev/null 2>&1"
check "quillfen-cli.exe runs from the install folder" \
    bash -c "'$wine' '$installed/quillfen-cli.exe' --version | tr -d '\r' | grep -qx 'quillfen-cli $version'"
check "the uninstaller runs silently" "$wine" "$installed/Uninstall.exe" /S
"$wine" --server -w
check "uninstalled: the install folder" test ! -e "$installed"
check "uninstalled: the shortcut" test ! -e "$shortcut"
check "uninstalled: the entry in Apps & features" \
    bash -c "! '$wine' reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillfen' >/dev/null 2>&1"
check "uninstalled: the Open with entry" bash -c "! '$wine' reg query '$app_key' >/dev/null 2>&1"
"$wine" --server -k 2>/dev/null || true

# ---- The page for the browser ------------------------------------------------

# Its behaviour is tested in headless Chromium (tests/web_page_test.py); here,
# that what is shipped is one small file that may fetch nothing.
page=$out/Quillfen.html
check "Quillfen.html: 100 KiB or less" test "$(stat -c %s "$page")" -le 102400
check "Quillfen.html: a policy that lets nothing in from elsewhere" \
    grep -q "Content-Security-Policy\" content=\"default-src 'none'; connect-src data:; script-src 'sha256-" "$page"
check "Quillfen.html: no address but the credit line's" \
    same "https://quillfen.example.org" "$(grep -oE '(https?|wss?|ftp)://[^"'"'"' <)]*' "$page" | sort -u)"

# ---- The same bytes, built elsewhere ----------------------------------------

# Another clone of this commit (with the changes to tracked files not yet
# committed), in a folder of another name and depth, built later with
# another umask and time zone, must give the very same packages.
check "SHA256SUMS matches the packages" bash -c "cd '$out' && sha256sum -c --strict SHA256SUMS"
# Where /dev/shm is a tmpfs that may run programs, the rebuild goes there: a
# tmpfs lists a folder's files in another order than a disk's file system
# does, and no archive may follow that order.
base=$work
if awk '$2 == "/dev/shm" && $3 == "tmpfs" && $4 !~ /noexec/ { found = 1 } END { exit !found }' /proc/mounts; then
    base=$(mktemp -d /dev/shm/quillfen-rebuild-XXXXXX)
    trap 'rm -rf "$work" "$base"' EXIT
fi
rebuild=$base/a/rebuild
(
    umask 077
    git clone -q --shared --no-checkout . "$rebuild"
    git -C "$rebuild" checkout -q --detach "$(git rev-parse HEAD)"
    git diff --binary HEAD | git -C "$rebuild" apply --allow-empty
)
echo "Building the packages again in $rebuild"
check "the packages build again elsewhere" bash -c "cd '$rebuild' && umask 077 && TZ='<+14>-14' scripts/package"
same_bytes() { # first, rebuilt
    cmp "$1" "$2" && return
    mkdir -p build/package-rebuilt
    cp "$2" build/package-rebuilt/
    echo "diffoscope $1 build/package-rebuilt/${2##*/} shows where"
    return 1
}
rm -rf build/package-rebuilt
check "the rebuild makes the same files" same "$(ls "$out")" "$(ls "$rebuild/$out")"
for file in "$out"/*; do
    check "rebuilt: ${file##*/}, byte for byte" same_bytes "$file" "$rebuild/$file"
done

if ((failures > 0)); then
    echo "$failures package checks failed"
    exit 1
fi
echo "All package checks passed."

#!/usr/bin/env bash
# Checks the packages that scripts/package left in build/package: what the
# .deb holds and says of itself, what lintian thinks of it, that its
# quillfen-cli works; what the Windows zip holds, and that the installer
# installs, runs and uninstalls under Wine, silent and shown, and that
# neither it nor the uninstaller touches a copy that is running; the
# hardening of the programs, read from their headers and asked of the
# running Windows programs; that a second build of the same sources,
# elsewhere and later, gives the same bytes, unsigned; and that a build
# signed with a throw-away certificate and key carries signatures that
# check, and is that same build plus its signatures.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/package
release_value() { cmake -DPRINT="$1" -P cmake/Release.cmake; } # name, in cmake/Release.cmake
version=$(release_value QUILLFEN_VERSION)
id=$(release_value QUILLFEN_APP_ID)
deb=$PWD/$out/quillfen_${version}_amd64.deb
zip=$PWD/$out/Quillfen-${version}-win64.zip
setup=$PWD/$out/Quillfen-${version}-win64-setup.exe
source_archive=quillfen-$version.tar.gz
zip_name=${zip##*/}
setup_name=${setup##*/}
work=$(mktemp -d /tmp/quillfen-package-test-XXXXXX)
# Wine's programs and server end with the test, even one that stopped early.
end_wine() { [[ -z ${WINEPREFIX:-} ]] || scripts/wine --server -k 2>/dev/null || true; }
trap 'end_wine; rm -rf "$work"' EXIT

# Programs of the Windows test build that start the packaged programs under
# Wine and ask them what their files cannot tell (tests/program_probe_win32.cpp),
# a DLL that must never be loaded by name, and a program that may load it.
cmake --preset windows >/dev/null
cmake --build --preset windows --target program_probe quillfen_planted file_helper >/dev/null
probe=$PWD/build/windows/tests/program_probe.exe
planted=$PWD/build/windows/tests/quillfen_planted.dll
file_helper=$PWD/build/windows/tests/file_helper.exe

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
exit_code() { # command; prints its exit code
    "$@" >"$work/exit-code-output" 2>&1 && echo 0 || echo $?
}
not_signed() { # file
    ! osslsigncode extract-signature -in "$1" -out "$work/signature.p7s" >/dev/null 2>&1
}
# Wine runs the Windows programs. Where the archive has none to install
# (scripts/install-deps leaves it out), the checks that run them are
# skipped, each group with a line that says so; a Wine that the archive has
# and this machine lacks fails them.
left_out=$(scripts/install-deps --left-out test)
under_wine() { # the checks; whether Wine can run them
    grep -qx wine64 <<<"$left_out" || return 0
    echo "skipped: $1: the archive has no wine64 to install"
    return 1
}

# ---- The Debian package ------------------------------------------------------

icons=""
for size in 16 24 32 48 64 128 256; do
    icons+="./usr/share/icons/hicolor/${size}x${size}/apps/$id.png"$'\n'
done
expected_files=$(sort <<EOF_FILES
./usr/bin/quillfen
./usr/bin/quillfen-cli
./usr/share/applications/$id.desktop
./usr/share/doc/quillfen/changelog.gz
./usr/share/doc/quillfen/copyright
${icons}./usr/share/icons/hicolor/scalable/apps/$id.svg
./usr/share/man/man1/quillfen-cli.1.gz
./usr/share/man/man1/quillfen.1.gz
./usr/share/metainfo/$id.metainfo.xml
./usr/share/mime/packages/$id.xml
EOF_FILES
)
check ".deb holds its files" same "$expected_files" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
# Every time stamp in the packages is the release date's noon, UTC.
release_time=$(date -u -d "@$(release_value QUILLFEN_RELEASE_EPOCH)" '+%Y-%m-%d %H:%M')
check ".deb: each file's time is the release date's" same "$release_time" \
    "$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv | awk '{ print $4, $5 }' | sort -u)"
# An install from source has the same files but Debian's own, which only
# the .deb carries: another packaging brings its own.
cmake --install build/package-linux --prefix "$work/from-source/usr" >/dev/null
check "install from source holds the .deb's files but Debian's own" same \
    "$(grep -v /doc/quillfen/ <<<"$expected_files")" "$(cd "$work/from-source" && find . -type f | sort)"
# docs/installing.md removes such an install by deleting what the manifest lists.
check "... all of which install_manifest.txt lists" same "$(cd "$work/from-source" && find "$PWD" -type f | sort)" \
    "$(sort build/package-linux/install_manifest.txt)"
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
check "... and overrides nothing" same "" "$(dpkg-deb -c "$deb" | grep -F /lintian/ || true)"

dpkg-deb -x "$deb" "$work/root"
head -c 1024 /dev/urandom >"$work/pal0-in.dat"
{ tail -c 576 "$work/pal0-in.dat"; head -c 448 "$work/pal0-in.dat"; } >"$work/expected.dat"
check "the packaged quillfen-cli converts a palette" \
    "$work/root/usr/bin/quillfen-cli" "$work/pal0-in.dat" "$work/pal0-sky"
check "... to the sky palette" cmp "$work/expected.dat" "$work/pal0-sky.dat"
metainfo=$work/root/usr/share/metainfo/$id.metainfo.xml
check "the desktop entry is valid" desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
check "the AppStream metainfo is valid" appstreamcli validate --no-net "$metainfo"
check "the metainfo names this release" grep -q "<release version=\"$version\"" "$metainfo"
# Software centres show its pictures from the release's address, and link
# to the source.
download=$(release_value QUILLFEN_RELEASE_DOWNLOAD_URL)
released() { # addresses: each is a file of this release
    [[ -n $1 ]] || return 1
    for url in $1; do [[ $url == "$download"* && -f $out/${url#"$download"} ]] || { echo "not released: $url"; return 1; }; done
}
check "the metainfo's pictures are files of the release" released "$(sed -n 's|^ *<image>\(.*\)</image>$|\1|p' "$metainfo")"
check "... the README's" cmp docs/images/window-linux.png "$out/window-linux.png"
# <developer> for AppStream 1.0 (Debian 13), <developer_name> for 0.16 (Debian 12).
check "the metainfo names the publisher for AppStream 0.16 and 1.0 alike" \
    same 2 "$(grep -cE "<(name|developer_name)>$(release_value QUILLFEN_PUBLISHER)</" "$metainfo")"
check "the metainfo links to the source" grep -qF "<url type=\"vcs-browser\">$(release_value QUILLFEN_SOURCE_URL)<" "$metainfo"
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

# ---- The .deb on a fresh Debian ----------------------------------------------

# The .deb that Debian 12 builds is the one published: it installs, with
# what apt brings by default, on a fresh minimal Debian 12 and on a fresh
# minimal Debian 13, where quillfen-cli converts and the window starts. One
# that a later release builds is for that release only, and is tried there.
# Unstable's /etc/os-release names testing: apt's sources tell them apart.
# shellcheck source=/dev/null
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
# shellcheck disable=SC2016
targets=$(apt-get indextargets --format '$(CODENAME)')
if ! grep -qx "$release" <<<"$targets" && grep -qx sid <<<"$targets"; then
    release=sid
fi
releases=("$release")
[[ $release != bookworm ]] || releases+=(trixie)
installed_and_run() { # root
    local root=$1
    scripts/fresh-root --release "${root##*-}" "$root" true
    cp "$deb" "$work/pal0-in.dat" "$work/expected.dat" "$root/tmp/"
    scripts/fresh-root --release "${root##*-}" "$root" bash -euc '
        apt-get update -q >/dev/null
        installed_packages() { dpkg-query -W -f="\${db:Status-Status} \${Package}\n" | sed -n "s/^installed //p" | sort; }
        installed_packages >/tmp/packages-before
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/${1##*/}" | grep -E "^(Need to get|After this operation)"
        cd /tmp
        quillfen-cli pal0-in.dat pal0-sky >/dev/null
        cmp expected.dat pal0-sky.dat
        # The window, drawn offscreen for want of a display: still running
        # after three seconds.
        quillfen -platform offscreen pal0-in.dat >window.log 2>&1 &
        sleep 3
        kill -0 $! || { cat window.log; exit 1; }
        kill $!
        echo "qt6-wayland: $(dpkg-query -W -f="\${Status}" qt6-wayland 2>/dev/null | grep -q " installed$" && echo yes || echo no)"
        # docs/installing.md: apt purge, then apt autoremove, remove it and what
        # was installed only for it. apt removes no protected package, nor
        # what one depends on, recommends or suggests: on Debian 13, the
        # init system that came with Qt to a root that had none.
        files=$(dpkg-query -L quillfen | while read -r file; do [[ -d $file ]] || echo "$file"; done)
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q quillfen >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get autoremove -y -q >/dev/null
        added=$(installed_packages | comm -13 /tmp/packages-before -)
        protected=$(dpkg-query -W -f="\${db:Status-Status} \${Package} \${Protected}\n" |
            sed -n "s/^installed \(.*\) yes$/\1/p" | grep -xF "$added" || true)
        kept=""
        if [[ -n $protected ]]; then
            # And the packages that provide a virtual one among those, which
            # apt-cache leaves out of what is installed: on testing, the init
            # system recommends default-dbus-system-bus, which dbus provides.
            options="--no-conflicts --no-breaks --no-replaces --no-enhances"
            now=$(installed_packages)
            roots=$(echo "$protected" | sort -u)
            while :; do
                kept=$(apt-cache depends --recurse --installed $options $roots | grep -v "^[ <]" | sort -u)
                more=$({ echo "$roots"; apt-cache depends $options $kept |
                    awk "/^ *[|]?[A-Za-z]+: </ { virtual = 1; next } virtual && /^    [^ ]/ { print \$1; next } { virtual = 0 }" |
                    sort -u | comm -12 - <(echo "$now"); } | sort -u)
                [[ $more != "$roots" ]] || break
                roots=$more
            done
        fi
        echo "removed, kept for ${protected:-no protected package}: $(comm -12 <(echo "$added") <(echo "$kept") | grep -c . || true) packages"
        left=$(for file in $files; do [[ ! -e $file ]] || echo "$file"; done
            comm -23 <(echo "$added") <(echo "$kept") | grep . || true)
        echo "removed, left: ${left:-nothing}"
        ' _ "$deb" >"$work/fresh-$release" 2>&1 || { cat "$work/fresh-$release"; return 1; }
    sed -n 's/^\(Need to get\|After this\|removed, kept\)/    &/p' "$work/fresh-$release"
    # docs/installing.md: Qt recommends qt6-wayland on Debian 13, and on Debian 12
    # the package only suggests it.
    local wayland=no
    [[ $release == bookworm ]] || wayland=yes
    grep -qx "qt6-wayland: $wayland" "$work/fresh-$release"
}
for release in "${releases[@]}"; do
    check "the .deb installs on a fresh Debian $release, converts, starts the window; its qt6-wayland as docs/installing.md says" \
        installed_and_run "$work/debian-$release"
    sed -n 's/^    /    /p' "$work/output"
    check "... apt purge, then apt autoremove, leave none of it" \
        same nothing "$(sed -n '/^removed, left: /,$p' "$work/fresh-$release" | sed 's/^removed, left: //')"
done

# ---- Windows -----------------------------------------------------------------

expected_zip=$(for file in LICENSE.txt Quillfen.exe README.txt quillfen-cli.exe; do
    echo "Quillfen-$version-win64/$file"
done | sort)
check "the zip holds the programs and their texts" same "$expected_zip" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)"

# The programs as the zip holds them: run below, read in the hardening checks.
unzip -q -d "$work/zip" "$zip"
zipped=$work/zip/Quillfen-$version-win64
if under_wine "the installer, the installed and the zipped programs"; then
    export WINEPREFIX=$work/wineprefix
    wine=$PWD/scripts/wine
    winepath() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
    windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
    # Wine's server ends once no program runs: waits for that, and ends what
    # still runs after two minutes.
    all_ended() { timeout 120 "$wine" --server -w || { "$wine" --server -k; return 1; }; }
    "$wine" --setup
    check "the installer runs silently" "$wine" "$setup" /S
    # A silent install starts nothing: "Run Quillfen" is on the last page of an
    # install that shows its pages.
    check "the silent install leaves nothing running" all_ended
    installed=$(winepath 'C:\users\root\AppData\Local\Programs\Quillfen')
    [[ -d $installed ]] || installed=$(winepath "$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')\\Programs\\Quillfen")
    shortcut=$(winepath "$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs\\Quillfen.lnk")
    for file in Quillfen.exe quillfen-cli.exe README.txt LICENSE.txt Uninstall.exe; do
        check "installed: $file" test -f "$installed/$file"
    done
    check "unsigned: the uninstaller that the installer writes" not_signed "$installed/Uninstall.exe"
    check "installed: the Start menu shortcut" test -f "$shortcut"
    check "... which starts the window, Quillfen.exe" same Quillfen.exe "$(tr -d '\0' <"$shortcut" | grep -aoiE '[a-z-]+\.exe' | sort -u)"
    uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillfen'
    registered() { # key, value; prints its data
        "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 \{2,\}REG_[A-Z_]* \{2,\}//p"
    }
    # What Apps & features shows, and the commands it runs to remove it.
    installed_windows=$(windows_path "$installed")
    while IFS='|' read -r value expected; do
        check "installed: the entry in Apps & features, $value" same "$expected" "$(registered "$uninstall_key" "$value")"
    done <<EOF_ENTRY
DisplayName|Quillfen
DisplayVersion|$version
UninstallString|"$installed_windows\\Uninstall.exe"
QuietUninstallString|"$installed_windows\\Uninstall.exe" /S
EOF_ENTRY
    # Apps & features shows the size in KiB, each file's rounded up.
    estimated=$("$wine" reg query "$uninstall_key" /v EstimatedSize 2>/dev/null | tr -d '\r' |
        awk '$1 == "EstimatedSize" { print $3 }' || true)
    check "installed: the entry gives the installed files' size" same \
        "$(find "$installed" -type f -printf '%s\n' | awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')" \
        "$((${estimated:-0}))"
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

    # With Quillfen.exe running from the install folder, neither the
    # uninstaller nor the installer may change a thing: removing the rest would
    # leave the program with no entry to remove it by. Silent, each ends with
    # exit code 2; shown, each asks to close it and retry, and Cancel ends it
    # with 1. The uninstaller always runs from a copy of itself: run as that
    # copy, with _?=, it ends with its own exit code (Uninstall.exe alone starts
    # the copy and ends with 0). The buttons are pressed as a user would.
    cp "$installed/Uninstall.exe" "$work/uninstaller-copy.exe"
    uninstaller_copy() { "$wine" "$work/uninstaller-copy.exe" "$@" "_?=$installed_windows"; }
    press() { "$wine" "$probe" "$2" "$1" "$3" | tr -d '\r'; } # window, press or find, button
    shows() { # window, button, line: the window shows the line, within ten seconds (a page fills in after its buttons)
        local tries=0
        while ((tries++ < 50)); do
            grep -qxF "$3" <<<"$(press "$1" find "$2")" && return 0
            sleep 0.2
        done
        press "$1" find "$2"
        return 1
    }
    # Starts the installer shown, with the options given, in the background
    # (its process in $installer), and presses on to Install.
    shown_install() {
        "$wine" "$setup" "$@" >/dev/null 2>&1 &
        installer=$!
        press "Quillfen Setup" press "I Agree" >/dev/null || true
        press "Quillfen Setup" press Install >/dev/null || true
    }
    ended() { # a program started in the background; its exit code, ended after two minutes
        local seconds=0
        while kill -0 "$1" 2>/dev/null && ((seconds++ < 120)); do sleep 1; done
        kill "$1" 2>/dev/null || true
        wait "$1" && ended_with=0 || ended_with=$?
    }
    what_is_installed() {
        (cd "$installed" && find . -printf '%p %s %T@\n' | sort)
        test -f "$shortcut" && echo "the shortcut"
        "$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r'
        "$wine" reg query "$app_key" /s 2>/dev/null | tr -d '\r'
    }
    # Likewise while quillfen-cli.exe, which a script may run, runs from there:
    # held before it does anything, so that it runs as long as the checks do.
    before=$(what_is_installed)
    # Its id through a file: the program holds on to a pipe for as long as it lives.
    "$wine" "$probe" start --suspended "$installed_windows\\quillfen-cli.exe" >"$work/cli-id" || true
    cli=$(tr -d '\r' <"$work/cli-id")
    check "quillfen-cli.exe is kept running from the install folder" grep -qxE '[0-9]+' <<<"$cli"
    check "while it runs, the silent uninstaller ends with 2" same 2 "$(exit_code uninstaller_copy /S)"
    check "while it runs, the silent installer ends with 2" same 2 "$(exit_code "$wine" "$setup" /S)"
    check "... and neither changes a thing" same "$before" "$(what_is_installed)"
    "$wine" taskkill /pid "$cli" /f >/dev/null 2>&1 || true
    check "Quillfen.exe runs from the install folder" "$wine" "$probe" start "$installed_windows\\Quillfen.exe"
    check "while it runs, the silent uninstaller ends with 2" same 2 "$(exit_code uninstaller_copy /S)"
    check "... and removes nothing" same "$before" "$(what_is_installed)"
    uninstaller_copy >/dev/null 2>&1 &
    uninstaller=$!
    press "Quillfen Uninstall" press Uninstall >/dev/null || true
    check "the uninstaller, shown, asks to close it and retry" \
        grep -q "Close it, then choose Retry" <<<"$(press "Quillfen Uninstall" press Cancel)"
    ended "$uninstaller"
    check "... ends with 1 on Cancel" same 1 "$ended_with"
    check "... and removes nothing" same "$before" "$(what_is_installed)"
    # Without README.txt, an installer that wrote anything would write it.
    rm -f "$installed/README.txt"
    check "while it runs, the silent installer ends with 2" same 2 "$(exit_code "$wine" "$setup" /S)"
    check "... and writes nothing" test ! -e "$installed/README.txt"
    shown_install
    check "the installer, shown, asks to close it and retry" \
        grep -q "Close it, then choose Retry" <<<"$(press "Quillfen Setup" press Cancel)"
    ended "$installer"
    check "... ends with 1 on Cancel" same 1 "$ended_with"
    check "... and writes nothing" test ! -e "$installed/README.txt"
    # Closed when asked, then Retry: the uninstaller removes it all.
    uninstaller_copy >/dev/null 2>&1 &
    uninstaller=$!
    press "Quillfen Uninstall" press Uninstall >/dev/null || true
    press "Quillfen Uninstall" find Retry >/dev/null || true
    "$wine" taskkill /im Quillfen.exe /f >/dev/null 2>&1 || true
    press "Quillfen Uninstall" press Retry >/dev/null || true
    check "closed, then Retry: the uninstaller completes" \
        grep -q "Uninstall was completed successfully" <<<"$(press "Quillfen Uninstall" press Close)"
    ended "$uninstaller"
    check "... ends with 0" same 0 "$ended_with"
    check "... and removes it all" test ! -e "$installed"
    # The installer's last page offers to run Quillfen, ticked; Finish runs it
    # (which the uninstaller then finds running).
    shown_install
    check "the installer's last page offers to run Quillfen" shows "Quillfen Setup" Finish "Run Quillfen [ticked]"
    press "Quillfen Setup" press Finish >/dev/null || true
    ended "$installer"
    check "... and Finish runs it" same 2 "$(exit_code uninstaller_copy /S)"
    "$wine" taskkill /im Quillfen.exe /f >/dev/null 2>&1 || true
    all_ended || true

    check "the uninstaller runs silently" "$wine" "$installed/Uninstall.exe" /S
    all_ended || true
    check "uninstalled: the install folder" test ! -e "$installed"
    check "uninstalled: the shortcut" test ! -e "$shortcut"
    check "uninstalled: the entry in Apps & features" \
        bash -c "! '$wine' reg query '$uninstall_key' >/dev/null 2>&1"
    check "uninstalled: the Open with entry" bash -c "! '$wine' reg query '$app_key' >/dev/null 2>&1"

    # An upgrade goes where the installed copy is, which /D= put elsewhere: it
    # replaces that copy and its entry, and looks there for a running copy.
    elsewhere_windows='C:\QuillfenElsewhere'
    elsewhere=$(winepath "$elsewhere_windows")
    check "a silent install with /D= goes there" "$wine" "$setup" /S "/D=$elsewhere_windows"
    check "... and not to the default folder" test -f "$elsewhere/Quillfen.exe" -a ! -e "$installed"
    check "an upgrade runs silently" "$wine" "$setup" /S
    check "... into the installed copy's folder, not the default one" test -f "$elsewhere/Quillfen.exe" -a ! -e "$installed"
    check "... whose entry names that folder" \
        bash -c "'$wine' reg query '$uninstall_key' /v InstallLocation | tr -d '\r' | grep -qiF 'QuillfenElsewhere'"
    check "Quillfen.exe runs from that folder" "$wine" "$probe" start "$elsewhere_windows\\Quillfen.exe"
    check "while it runs there, a silent upgrade ends with 2" same 2 "$(exit_code "$wine" "$setup" /S)"
    "$wine" taskkill /im Quillfen.exe /f >/dev/null 2>&1 || true
    all_ended || true
    # /D=, the last option, names another folder for an upgrade too.
    other_windows='C:\QuillfenOther'
    other=$(winepath "$other_windows")
    check "an upgrade with /D= runs silently" "$wine" "$setup" /S "/D=$other_windows"
    check "... into the folder that it names" test -f "$other/Quillfen.exe"
    check "... whose entry names that folder" \
        bash -c "'$wine' reg query '$uninstall_key' /v InstallLocation | tr -d '\r' | grep -qiF 'QuillfenOther'"
    "$wine" "$other/Uninstall.exe" /S >/dev/null 2>&1 || true
    all_ended || true
    # What the user kept in the install folder stays; the folder with it.
    head -c 1024 /dev/zero >"$elsewhere/pal0-mine.dat"
    "$wine" "$elsewhere/Uninstall.exe" /S >/dev/null 2>&1 || true
    all_ended || true
    check "uninstalled from that folder" same pal0-mine.dat "$(ls "$elsewhere")"
    # An uninstaller that cannot be written (a folder holds its name) ends the
    # install with 1, and nothing in Apps & features points at it.
    broken_windows='C:\QuillfenBroken'
    mkdir -p "$(winepath "$broken_windows")/Uninstall.exe"
    check "an install whose uninstaller cannot be written ends with 1" \
        same 1 "$(exit_code "$wine" "$setup" /S "/D=$broken_windows")"
    check "... and registers nothing" bash -c "! '$wine' reg query '$uninstall_key' >/dev/null 2>&1"
    check "... nor a Start menu shortcut" test ! -e "$shortcut"
    all_ended || true
    shown_install "/D=$broken_windows"
    check "... shown, it says that it could not install there" \
        grep -qxF "Quillfen could not be installed in $broken_windows." <<<"$(press "Quillfen Setup" press OK)"
    ended "$installer"
    check "... ends with 1" same 1 "$ended_with"
    check "... and registers nothing" bash -c "! '$wine' reg query '$uninstall_key' >/dev/null 2>&1"
    check "... nor a Start menu shortcut" test ! -e "$shortcut"
    all_ended || true

    # DLLs from System32 alone, asked of the running programs: beside each, a
    # DLL that they are then asked to load by its bare name. quillfen-cli.exe
    # runs for as long as it retries a target that another program holds. A
    # program without the restriction shows that the question can be answered.
    cp "$planted" "$file_helper" "$zipped/"
    cp "$work/pal0-in.dat" "$zipped/in.dat"
    cp "$work/pal0-in.dat" "$zipped/held.dat"
    zipped_windows=$(windows_path "$zipped")
    while IFS='|' read -r expected what arguments; do
        check "$what" same "$expected" "$(cd "$zipped" && eval "exit_code '$wine' '$probe' dll quillfen_planted.dll $arguments")"
    done <<EOF_DLL
0|Quillfen.exe: no DLL from its folder by name|--window '$zipped_windows\\Quillfen.exe'
0|quillfen-cli.exe: no DLL from its folder by name|--hold held.dat '$zipped_windows\\quillfen-cli.exe' in.dat held
1|a test program without the restriction loads it|'$zipped_windows\\file_helper.exe' hold in.dat rwd 3000 unused
EOF_DLL
    rm "$zipped/quillfen_planted.dll" "$zipped/file_helper.exe" "$zipped/in.dat" "$zipped/held.dat"
    "$wine" --server -k 2>/dev/null || true
fi

# ---- The channels: winget, Scoop and the AUR ---------------------------------

# Their files against the packages beside them, as each channel reads them
# (tests/channels_test.py).
channel_case() { /usr/bin/python3 tests/channels_test.py "$out" "$1"; }
while IFS='|' read -r case what; do
    check "$what" channel_case "$case"
done <<EOF_CHANNELS
winget-manifests|winget: the three files name one package and version, manifest version 1.12.0
winget-facts|winget: the licence, home page, release notes, date, Windows version, file type and scope are the release's
winget-sums|winget: each installer's sum is that of the release's file it names
winget-zip-member|winget: the zip holds the program that it puts on the PATH
scoop-sum|Scoop: the sum is that of the release's zip
scoop-files|Scoop: the zip holds its program and its shortcut's under extract_dir
scoop-autoupdate|Scoop: autoupdate gives this release's url and extract_dir, and finds the zip's sum in SHA256SUMS
scoop-checkver|Scoop: checkver finds this version in SHA256SUMS
scoop-file-rules|Scoop: the bucket's rules: CRLF, no byte order mark, no white space at a line's end, one final newline
EOF_CHANNELS

if under_wine "winget's install and uninstall"; then
    # winget runs the installer with its silent switch and, for a folder, its
    # location switch last, unquoted; here from a batch file, into a folder
    # whose name has spaces. Then Apps & features holds the entry that the
    # manifest expects, winget's code for "in use" is what the installer ends
    # with while Quillfen runs, and the quiet uninstall command, run as
    # written, removes it all.
    IFS='|' read -r silent location in_use product_code entry_code entry_name entry_publisher entry_version \
        <<<"$(channel_case winget-installer)"
    winget_folder_windows='C:\Quillfen as winget installs it'
    winget_folder=$(winepath "$winget_folder_windows")
    batch() { # batch file, command line: runs the line from the batch file through cmd
        printf '%s\r\n' "$2" >"$1"
        "$wine" cmd /c "$(windows_path "$1")"
    }
    winget_install() { batch "$work/winget-install.bat" "\"$(windows_path "$setup")\" $silent ${location/<INSTALLPATH>/$winget_folder_windows}"; }
    check "winget: the installer, run as winget runs it, installs into the folder it names" winget_install
    check "... there" test -f "$winget_folder/Quillfen.exe"
    check "winget: the installer and its entry name one product code" same "$product_code" "$entry_code"
    while IFS='|' read -r value expected; do
        check "winget: Apps & features, under that code, gives the manifest's $value" same "$expected" \
            "$(registered "HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\\$entry_code" "$value")"
    done <<EOF_WINGET
DisplayName|$entry_name
Publisher|$entry_publisher
DisplayVersion|$entry_version
EOF_WINGET
    check "Quillfen.exe runs from that folder" "$wine" "$probe" start "$winget_folder_windows\\Quillfen.exe"
    check "winget: while it runs, the install ends with the code for \"in use\"" same "$in_use" "$(exit_code winget_install)"
    "$wine" taskkill /im Quillfen.exe /f >/dev/null 2>&1 || true
    all_ended || true
    check "winget: the quiet uninstall command, run as written" batch "$work/winget-uninstall.bat" \
        "$(registered "$uninstall_key" QuietUninstallString)"
    all_ended || true
    check "... removes the entry" bash -c "! '$wine' reg query '$uninstall_key' >/dev/null 2>&1"
    check "... and the folder" test ! -e "$winget_folder"
    "$wine" --server -k 2>/dev/null || true
fi

# The AUR: Debian's makepkg, as a user who is not root, reads the PKGBUILD
# as the AUR does and builds it from the source archive beside it, with no
# download; the package holds the programs, the desktop entry and the
# licence, and none of Debian's own files. Arch's makepkg.conf gives -O2.
aur=$work/aur
mkdir -p "$aur"
chmod a+x "$work" # for that user to reach its folder
cp "$out/aur/PKGBUILD" "$out/$source_archive" "$aur/"
chown -R 65534:65534 "$aur"
makepkg_as_user() { (cd "$aur" && setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$aur" CXXFLAGS="-O2 -pipe" makepkg "$@"); }
check "AUR: .SRCINFO is what makepkg --printsrcinfo reads from the PKGBUILD" \
    same "$(cat "$out/aur/.SRCINFO")" "$(makepkg_as_user --printsrcinfo)"
check "AUR: makepkg builds the package from the source archive" makepkg_as_user -d --noconfirm
aur_package=$(find "$aur" -maxdepth 1 -name "quillfen-$version-*.pkg.tar.*" | head -1)
aur_files=$(bsdtar -tf "$aur_package" 2>/dev/null | grep -v '/$' | grep -v '^\.' | sort)
for file in usr/bin/quillfen usr/bin/quillfen-cli "usr/share/applications/$id.desktop" usr/share/licenses/quillfen/LICENSE; do
    check "AUR: the package holds $file" grep -qxF "$file" <<<"$aur_files"
done
check "AUR: ... and none of Debian's own files" same "" "$(grep -E '^usr/share/(doc|lintian)/' <<<"$aur_files" || true)"

# ---- The page for the browser ------------------------------------------------

# Its behaviour is tested in headless Chromium (tests/web_page_test.py); here,
# that what is shipped is one small file that may fetch nothing, and starts.
page=$out/Quillfen.html
check "Quillfen.html: 100 KiB or less" test "$(stat -c %s "$page")" -le 102400
check "Quillfen.html: a policy that lets nothing in from elsewhere, all of it" \
    grep -qE "Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-[A-Za-z0-9+/=]+' 'sha256-[A-Za-z0-9+/=]+' 'wasm-unsafe-eval'; style-src 'sha256-[A-Za-z0-9+/=]+'; img-src data:; form-action 'none'; base-uri 'none'\">" "$page"
check "Quillfen.html: no address but the credit line's" \
    same "$(release_value QUILLFEN_HOMEPAGE)" "$(grep -oE '(https?|wss?|ftp)://[^"'"'"' <)]*' "$page" | sort -u)"

# The site (tested in headless Chromium by tests/web_site_test.py): the
# folder and the zip hold the same files, and its policy reaches nothing but
# its own origin.
site=Quillfen-$version-web
expected_site=$(for file in icons/quillfen-192.png icons/quillfen-512.png icons/quillfen-maskable.png index.html \
    manifest.webmanifest sw.js; do echo "$site/$file"; done)
check "the site's zip holds the site" same "$expected_site" "$(unzip -Z1 "$out/$site.zip" | grep -v '/$' | sort)"
unzip -q -d "$work/site" "$out/$site.zip"
check "the site's folder is the zip's" diff -r "$out/$site" "$work/site/$site"
policy=$(grep -o 'Content-Security-Policy" content="[^"]*' "$out/$site/index.html")
check "the site's policy names no other origin" \
    same "'self' data:" "$(grep -oE "'self'|[a-z]+:|https?://[^ ;]*" <<<"${policy#*content=\"}" | sort -u | paste -sd ' ')"
check "the site's page is Quillfen.html with its manifest" \
    grep -q '<link rel="manifest" href="manifest.webmanifest">' "$out/$site/index.html"
# The shipped page and site start in headless Chromium and convert a
# palette: a page whose core cannot start passes none of the checks above.
check "Quillfen.html starts in Chromium and converts a palette" /usr/bin/python3 tests/web_page_test.py "$page" \
    PageTest.test_a_chosen_palette_is_converted_and_downloaded_as_name_dat
check "the site starts in Chromium and converts a palette, offline too" /usr/bin/python3 tests/web_site_test.py \
    "$out/$site" "$(command -v node)" SiteTest.test_offline_after_the_first_visit_the_page_loads_and_converts

# ---- Hardening, as the headers say -----------------------------------------

for program in quillfen quillfen-cli; do
    elf=$work/root/usr/bin/$program
    check "$program is position-independent (PIE)" grep -qE 'Type: +DYN' <<<"$(readelf -hW "$elf")"
    check "$program is marked PIE" grep -qE 'FLAGS_1.* PIE' <<<"$(readelf -dW "$elf")"
    check "$program has RELRO" grep -q GNU_RELRO <<<"$(readelf -lW "$elf")"
    check "$program binds at start (BIND_NOW)" grep -qE '\(FLAGS\) +BIND_NOW' <<<"$(readelf -dW "$elf")"
done
# Debian's policy: no program linked statically with the C library, whose
# security updates it would miss.
check "quillfen-cli is linked dynamically: it has a program interpreter" \
    grep -q 'Requesting program interpreter' <<<"$(readelf -lW "$work/root/usr/bin/quillfen-cli")"
# Control-flow protection (-fcf-protection) is in our own code: each of its
# objects is marked for IBT and shadow stacks. The programs as linked are
# not, since Debian's C start files (crti.o, crtn.o) are not, and so the
# system does not enforce it; docs/building.md says so.
unmarked_objects() { # build folder
    find "$1" -name '*.o' -print0 | xargs -0 -n1 sh -c 'readelf -n "$1" | grep -q "x86 feature: IBT, SHSTK" || echo "$1"' _
}
check "our Linux objects carry the IBT and SHSTK marks" same "" "$(unmarked_objects build/package-linux)"
# Fortified C library calls (_FORTIFY_SOURCE), checked for what the flag
# promises rather than for the calls that a compiler happened not to inline:
# every source of each shipped program is compiled optimised and with the
# flag, and a probe compiled by the same compiler with the flags of the
# program's main.cpp, and linked as the program is, stops on a copy past
# the end of its buffer. The stripped programs are the build's own, so the
# build's commands are theirs. (strip writes the packages' time, which every
# file in the .deb carries, into the Windows headers.)
fortify_probe() { # build folder, compile command, runner, link options...; what the probe says for 4 bytes, then 16
    local build=$1 runner=$3 compile source=$PWD
    # The command as the build runs it, but its dependency file, input and output.
    compile=$(sed -E 's/ -MD / /; s/ -MT [^ ]+ / /; s/ -MF [^ ]+ / /; s/ -o [^ ]+ -c [^ ]+$//' <<<"$2")
    shift 3
    (cd "$build" && eval "$compile -c '$source/tests/fortify_probe.cpp' -o '$work/probe.o'") &&
        "${compile%% *}" "$work/probe.o" -o "$work/probe.exe" "$@" || return
    for count in 4 16; do ({ $runner "$work/probe.exe" "$count" || echo stopped; } | tr -d '\r') 2>/dev/null; done
}
packages_time=$(stat -c %Y "$work/root/usr/bin/quillfen-cli")
programs=( # packaged, build folder, program there, what runs it, the tools' prefix
    "$work/root/usr/bin/quillfen build/package-linux app/quillfen env -"
    "$work/root/usr/bin/quillfen-cli build/package-linux cli/quillfen-cli env -"
    "$zipped/Quillfen.exe build/package-windows app/Quillfen.exe scripts/wine x86_64-w64-mingw32-"
    "$zipped/quillfen-cli.exe build/package-windows cli/quillfen-cli.exe scripts/wine x86_64-w64-mingw32-"
)
for row in "${programs[@]}"; do
    read -r packaged build program_path runner tools <<<"$row"
    program=${packaged##*/}
    built=$build/$program_path
    SOURCE_DATE_EPOCH=$packages_time "${tools#-}strip" -o "$work/$program.stripped" "$built"
    check "$program is the build's, stripped" cmp "$work/$program.stripped" "$packaged"
    compiles=$(ninja -C "$build" -t commands "$program_path" | grep -E ' -c [^ ]+\.(c|cpp)$')
    check "$program: every source compiled optimised and with _FORTIFY_SOURCE" \
        bash -c '[[ -n $1 ]] && ! grep -vE "(^| )-O[123s]( |$)" <<<"$1" && ! grep -vE "(^| )-D_FORTIFY_SOURCE=[23]( |$)" <<<"$1"' \
        _ "$compiles"
    if [[ $runner != scripts/wine ]]; then
        for flag in -fstack-protector-strong -fstack-clash-protection; do
            check "$program: every source compiled with $flag" \
                bash -c '[[ -n $1 ]] && ! grep -vE -- "(^| )$2( |$)" <<<"$1"' _ "$compiles" "$flag"
        done
    fi
    link=(-static -lssp)
    [[ $runner == scripts/wine ]] || link=(-pie)
    [[ $runner != scripts/wine ]] || under_wine "$program: its flags stop a copy past the end of a buffer" || continue
    check "$program: its flags stop a copy past the end of a buffer" same $'copi\nstopped' \
        "$(fortify_probe "$build" "$(grep -m1 " -c [^ ]*/${program_path%%/*}/main\.cpp$" <<<"$compiles")" "$runner" "${link[@]}")"
done
# The installer, and so the uninstaller it writes, runs for the user alone:
# it asks Windows for no administrator rights.
check "the installer asks for no administrator rights" \
    same 'level="asInvoker"' "$(grep -aoE 'requestedExecutionLevel +level="[A-Za-z]+"' "$setup" | sort -u | grep -oE 'level=.*')"
for program in Quillfen.exe quillfen-cli.exe; do
    check "$program needs no DLL but Windows' own" same "" \
        "$(x86_64-w64-mingw32-objdump -p "$zipped/$program" | sed -n 's/^\s*DLL Name: //p' |
            grep -viE '^(advapi32|comctl32|comdlg32|gdi32|kernel32|msvcrt|ole32|shell32|user32)\.dll$')"
done
# benchmarks.md's goal for the window as it ships.
check "Quillfen.exe: 400 KiB or less" test "$(stat -c %s "$zipped/Quillfen.exe")" -le $((400 * 1024))
for program in "$work/zip/Quillfen-$version-win64/Quillfen.exe" "$work/zip/Quillfen-$version-win64/quillfen-cli.exe" "$setup"; do
    characteristics=$(x86_64-w64-mingw32-objdump -p "$program" | awk '$1 == "DllCharacteristics" { print $2 }')
    for flag in 0x20:"ASLR with high entropy" 0x40:ASLR 0x100:DEP; do
        check "${program##*/}: ${flag#*:}" test $((16#${characteristics:-0} & ${flag%%:*})) -ne 0
    done
done

# ---- The source archive, and the same bytes built from it -------------------

# The source archive holds the files that git tracks (with the changes not
# yet committed), under one folder, and nothing else: no .git.
check "the source archive holds the tracked files under quillfen-$version/" same \
    "$(git ls-files | sed "s|^|quillfen-$version/|" | sort)" "$(tar -tzf "$out/$source_archive" | sort)"
check "... with no owner, and the release date's time" same "0/0 $release_time" \
    "$(TZ=UTC tar -tvzf "$out/$source_archive" --numeric-owner | awk '{ print $2, $4, $5 }' | sort -u)"
check "SHA256SUMS matches the packages" bash -c "cd '$out' && sha256sum -c --strict SHA256SUMS"
# Where /dev/shm is a tmpfs that may run programs, the rebuild goes there: a
# tmpfs lists a folder's files in another order than a disk's file system
# does, and no archive may follow that order.
base=$work
if awk '$2 == "/dev/shm" && $3 == "tmpfs" && $4 !~ /noexec/ { found = 1 } END { exit !found }' /proc/mounts; then
    base=$(mktemp -d /dev/shm/quillfen-rebuild-XXXXXX)
    trap 'end_wine; rm -rf "$work" "$base"' EXIT
fi
# The source archive, unpacked in a folder of another name and depth, with
# another umask, and built later in another time zone, must give the very
# same packages: a distribution or the AUR builds the published release so.
mkdir -p "$base/a/unpacked"
(umask 077 && tar -xzf "$out/$source_archive" --no-same-permissions -C "$base/a/unpacked")
rebuild=$base/a/unpacked/quillfen-$version
echo "Building the packages again in $rebuild"
signing_variables=(QUILLFEN_SIGNING_P12 QUILLFEN_SIGNING_PASSWORD_FILE QUILLFEN_TIMESTAMP_URL QUILLFEN_GPG_KEY
    QUILLFEN_SIGNATURES)
unsigned=()
for variable in "${signing_variables[@]}"; do unsigned+=(-u "$variable"); done
check "the packages build again elsewhere" \
    env "${unsigned[@]}" bash -c "cd '$rebuild' && umask 077 && TZ='<+14>-14' scripts/package"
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
    [[ -f $file ]] || continue # the site's folder, which its zip holds
    check "rebuilt: ${file##*/}, byte for byte" same_bytes "$file" "$rebuild/$file"
done
for folder in winget scoop aur; do
    check "rebuilt: $folder/, byte for byte" diff -r "$out/$folder" "$rebuild/$out/$folder"
done

# ---- Signatures --------------------------------------------------------------

unzip -q -d "$work/unsigned" "$rebuild/$out/$zip_name"
check "unsigned: Quillfen.exe" not_signed "$work/unsigned/Quillfen-$version-win64/Quillfen.exe"
check "unsigned: quillfen-cli.exe" not_signed "$work/unsigned/Quillfen-$version-win64/quillfen-cli.exe"
check "unsigned: the installer" not_signed "$rebuild/$out/$setup_name"
uninstaller_signature_name=Quillfen-$version-win64-Uninstall.exe.p7s
check "unsigned: no signature of the uninstaller beside the packages" \
    test ! -e "$rebuild/$out/$uninstaller_signature_name"
check "unsigned: no SHA256SUMS.asc" test ! -e "$rebuild/$out/SHA256SUMS.asc"
# A signing variable that names no file stops the release before it builds.
stops() { # variable
    local status=0
    env "${unsigned[@]}" "$1=$work/no-such-file" bash -c "cd '$rebuild' && scripts/package" >"$work/stops" 2>&1 ||
        status=$?
    [[ $status == 1 ]] && grep -qF "$1: no such file" "$work/stops" || { cat "$work/stops"; return 1; }
}
for variable in QUILLFEN_SIGNING_P12 QUILLFEN_SIGNING_PASSWORD_FILE QUILLFEN_SIGNATURES; do
    check "$variable naming no file stops scripts/package" stops "$variable"
done

# A throw-away code-signing certificate with its key, behind a password, and
# an OpenPGP key in a GNUPGHOME of the test's own.
keys=$work/keys
mkdir -p "$keys"
echo "throw-away password" >"$keys/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/key.pem" -out "$keys/certificate.pem" -days 2 \
    -subj "/CN=Quillfen test signer" -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/certificate.pem" -out "$keys/signer.p12" \
    -passout "file:$keys/password"
export GNUPGHOME=$keys/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "Quillfen test release <release@example.org>" ed25519 sign 1d
fingerprint=$(gpg --list-secret-keys --with-colons 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
trap 'end_wine; gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work" "$base"' EXIT

echo "Building the packages again, signed"
check "the packages build signed" \
    env "${unsigned[@]}" QUILLFEN_SIGNING_P12="$keys/signer.p12" QUILLFEN_SIGNING_PASSWORD_FILE="$keys/password" \
    QUILLFEN_GPG_KEY="$fingerprint" bash -c "cd '$rebuild' && scripts/package"
signed=$work/signed
mv "$rebuild/$out" "$signed"
unzip -q -d "$work/signed-zip" "$signed/$zip_name"
verified() { # file
    osslsigncode verify -CAfile "$keys/certificate.pem" -in "$1"
}
check "signed: Quillfen.exe" verified "$work/signed-zip/Quillfen-$version-win64/Quillfen.exe"
check "signed: quillfen-cli.exe" verified "$work/signed-zip/Quillfen-$version-win64/quillfen-cli.exe"
check "signed: the installer" verified "$signed/$setup_name"
if under_wine "the signed installer, installed"; then
    check "the signed installer runs silently" "$wine" "$signed/$setup_name" /S
    all_ended || true
    for file in Quillfen.exe quillfen-cli.exe Uninstall.exe; do
        check "signed: the $file that it installed" verified "$installed/$file"
    done
    check "... whose signature is published beside the packages" \
        bash -c "osslsigncode extract-signature -in '$installed/Uninstall.exe' -out '$work/installed.p7s' >/dev/null &&
            cmp '$work/installed.p7s' '$signed/$uninstaller_signature_name'"
    "$wine" "$installed/Uninstall.exe" /S >/dev/null 2>&1 || true
    all_ended || true
    "$wine" --server -k 2>/dev/null || true
fi
check "signed: SHA256SUMS, by gpg" gpg --verify "$signed/SHA256SUMS.asc" "$signed/SHA256SUMS"
check "signed: SHA256SUMS matches the packages" bash -c "cd '$signed' && sha256sum -c --strict SHA256SUMS"
for file in "${deb##*/}" Quillfen.html "Quillfen-$version-web.zip"; do
    check "signed: $file is the unsigned one" cmp "$out/$file" "$signed/$file"
done
# A signed program without its signature is the unsigned one.
for program in Quillfen.exe quillfen-cli.exe; do
    rm -f "$work/removed.exe"
    check "signed: $program, its signature removed, is the unsigned one" bash -c "
        osslsigncode remove-signature -in '$work/signed-zip/Quillfen-$version-win64/$program' -out '$work/removed.exe' >/dev/null &&
            cmp '$work/removed.exe' '$work/unsigned/Quillfen-$version-win64/$program'"
done

# What a user checks: the signatures taken from the signed packages and
# attached to a build without the key give the signed packages, byte for
# byte, so they are the reproducible build and nothing more.
scripts/authenticode extract "$signed" "$work/signatures"
echo "Building the packages again, with the signatures of the signed ones"
check "the packages build with the published signatures" \
    env "${unsigned[@]}" QUILLFEN_SIGNATURES="$work/signatures" bash -c "cd '$rebuild' && scripts/package"
for file in "$signed"/*; do
    [[ $file == *.asc || ! -f $file ]] && continue
    check "rebuilt with the signatures: ${file##*/}, byte for byte" same_bytes "$file" "$rebuild/$out/${file##*/}"
done

# Each kind of signature is made without the other.
signed_alone() { # the signing variables; says what is signed
    env "${unsigned[@]}" "$@" bash -c "cd '$rebuild' && scripts/package" >"$work/alone" 2>&1 || { cat "$work/alone"; return 1; }
    not_signed "$rebuild/$out/$setup_name" && echo "installer: unsigned" || echo "installer: signed"
    [[ -e $rebuild/$out/SHA256SUMS.asc ]] && echo "SHA256SUMS.asc" || echo "no SHA256SUMS.asc"
}
echo "Building the packages again, with each kind of signature alone"
check "the OpenPGP signature alone" same $'installer: unsigned\nSHA256SUMS.asc' \
    "$(signed_alone QUILLFEN_GPG_KEY="$fingerprint")"
check "the Authenticode signatures alone" same $'installer: signed\nno SHA256SUMS.asc' \
    "$(signed_alone QUILLFEN_SIGNING_P12="$keys/signer.p12" QUILLFEN_SIGNING_PASSWORD_FILE="$keys/password")"

if ((failures > 0)); then
    echo "$failures package checks failed"
    exit 1
fi
echo "All package checks passed."

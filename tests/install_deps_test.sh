#!/usr/bin/env bash
# scripts/install-deps against an archive and a machine of the test's making
# (stand-ins for apt-cache, apt-get and dpkg-query): it takes each package
# under a name the archive offers, leaves out only what some tests alone
# need, and installs nothing when the archive lacks anything else.
# Usage: install_deps_test.sh INSTALL_DEPS
set -euo pipefail
install_deps=$1
work=$(mktemp -d /tmp/quillfen-install-deps-test-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The archive offers every package but those in $work/lacking, or none
# while $work/unread exists (apt has not read it); the machine has those in
# $work/installed, or all of them if it says "all". apt-get writes what it
# is asked into $work/apt-get.
mkdir "$work/bin"
cat >"$work/bin/apt-cache" <<'EOF'
#!/bin/bash
[[ $1 == policy ]] || exit 1
if [[ $# -eq 1 ]]; then
    printf 'Package files:\n 100 /var/lib/dpkg/status\n'
    [[ -e $WORK/unread ]] || echo " 500 http://deb.debian.org/debian sid/main amd64 Packages"
elif [[ ! -e $WORK/unread ]]; then
    grep -qx "$2" "$WORK/lacking" && version="(none)" || version=1.0
    printf '%s:\n  Installed: (none)\n  Candidate: %s\n' "$2" "$version"
fi
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
grep -qxE "all|${!#}" "$WORK/installed" && echo -n "install ok installed"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "$*" >>"$WORK/apt-get"
EOF
chmod +x "$work/bin/"*
export WORK=$work PATH=$work/bin:$PATH

failures=0
# Each case: what; the machine's packages; the archive's lacking ones
# ("unread": apt has not read it); install-deps's arguments; its exit code;
# what it says (a line of its output, or "-" for none); names it installs;
# names it does not install.
while IFS='|' read -r what installed lacking arguments code says installs not_installs; do
    tr ' ' '\n' <<<"$installed" >"$work/installed"
    tr ' ' '\n' <<<"$lacking" >"$work/lacking"
    rm -f "$work/unread" "$work/apt-get"
    [[ $lacking != unread ]] || touch "$work/unread"
    # shellcheck disable=SC2086
    output=$("$install_deps" $arguments 2>&1) && status=0 || status=$?
    touch "$work/apt-get"
    install_line=$(sed -n 's/^install -y -q --no-install-recommends //p' "$work/apt-get" | tr ' ' '\n')
    problems=()
    [[ $status == "$code" ]] || problems+=("exit code $status, not $code")
    [[ $says == - ]] || grep -qxF -- "$says" <<<"${output//"$install_deps: "/}" || problems+=("does not say: $says")
    for name in $installs; do
        grep -qx "$name" <<<"$install_line" || problems+=("does not install $name")
    done
    for name in $not_installs; do
        if [[ $name == anything ]]; then
            ! grep -q '^install' "$work/apt-get" || problems+=("runs apt-get install")
        else
            ! grep -qx "$name" <<<"$install_line" || problems+=("installs $name")
        fi
    done
    if [[ ${#problems[@]} -eq 0 ]]; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        printf '    %s\n' "${problems[@]}"
        sed 's/^/    | /' <<<"$output"
        failures=$((failures + 1))
    fi
done <<'EOF'
a fresh machine: WebKitWebDriver under its new name, and Wine||sid|test|0|-|webkitgtk-webdriver wine64 lintian makepkg pacman-package-manager libarchive-tools qt6-base-dev|webkit2gtk-driver
only the old name in the archive: under that||webkitgtk-webdriver|test|0|-|webkit2gtk-driver|webkitgtk-webdriver
the old name installed: enough|webkit2gtk-driver||test|0|-|chromium|webkit2gtk-driver webkitgtk-webdriver
all there: nothing installed|all||test|0|-||anything
no Wine in the archive: the rest, saying so||wine64|test|0|Not installing wine64, which the archive lacks: the tests that need it will be skipped|chromium webkitgtk-webdriver|wine64
... and it is left out||wine64|--left-out test|0|wine64||anything
Wine in the archive: not left out|||--left-out test|0|-||anything
Wine installed, the archive without it: not left out|wine64|wine64|--left-out test|0|-||anything
apt has not read the archive: no answer, rather than a wrong one||unread|--left-out test|1|apt has not read the archive; run apt-get update||anything
the archive without another package: nothing installed||lintian xvfb|test|1|the archive has no lintian xvfb: installing nothing||anything
the pictures need Wine: nothing installed without it||wine64|screenshots|1|the archive has no wine64: installing nothing||anything
no hyperfine for the benchmarks: nothing installed||hyperfine|bench|1|the archive has no hyperfine: installing nothing||anything
the benchmarks' tools, with the build's|||bench|0|-|libbenchmark-dev hyperfine imagemagick python3 qt6-base-dev|chromium
EOF

if ((failures > 0)); then
    echo "$failures install-deps checks failed"
    exit 1
fi

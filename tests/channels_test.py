#!/usr/bin/python3
"""Checks what scripts/package writes for winget and Scoop against the
packages beside it, as each channel reads it. One case a run, named by the
package checks (tests/package_test.sh), which also run the installer and
makepkg; a case that fails says why and exits with 1.

    channels_test.py PACKAGES CASE
"""
import hashlib
import json
import re
import subprocess
import sys
import zipfile
from pathlib import Path

import yaml

packages = Path(sys.argv[1])
case = sys.argv[2]
root = Path(__file__).resolve().parent.parent


def release_value(name):
    return subprocess.run(['cmake', f'-DPRINT={name}', '-P', str(root / 'cmake/Release.cmake')],
                          check=True, capture_output=True, text=True).stdout.strip()


version = release_value('QUILLFEN_VERSION')
download = release_value('QUILLFEN_RELEASE_DOWNLOAD_URL')
winget_id = release_value('QUILLFEN_WINGET_ID')


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def expect(condition, what):
    if not condition:
        print(what)
        sys.exit(1)


def released_file(url):
    """The package beside the manifest that a release address names."""
    expect(url.startswith(download), f'{url} is not under the release address {download}')
    path = packages / url[len(download):]
    expect(path.is_file(), f'{url} names no file of the release')
    return path


def winget(kind):
    name = {'version': '', 'defaultLocale': '.locale.en-US', 'installer': '.installer'}[kind]
    return yaml.safe_load((packages / 'winget' / f'{winget_id}{name}.yaml').read_text(encoding='utf-8'))


def zip_members(path):
    with zipfile.ZipFile(path) as archive:
        return set(archive.namelist())


def scoop_text():
    return (packages / 'scoop' / 'quillfen.json').read_bytes()


def scoop():
    return json.loads(scoop_text().decode('utf-8'))


def scoop_hash_in_sums(sums, name):
    """Scoop's autoupdate reads a list of sums so: the hash on the line that names the file."""
    for line in sums.splitlines():
        found = re.match(r'^([a-fA-F0-9]{64})[ \t]+\*?(.+)$', line)
        if found and found.group(2) == name:
            return found.group(1).lower()
    return None


if case == 'winget-manifests':
    manifests = {kind: winget(kind) for kind in ('version', 'defaultLocale', 'installer')}
    for kind, manifest in manifests.items():
        expect(manifest['ManifestType'] == kind, f'{kind}: ManifestType {manifest["ManifestType"]}')
        expect(manifest['ManifestVersion'] == '1.12.0', f'{kind}: ManifestVersion {manifest["ManifestVersion"]}')
        expect(manifest['PackageIdentifier'] == winget_id, f'{kind}: PackageIdentifier {manifest["PackageIdentifier"]}')
        expect(str(manifest['PackageVersion']) == version, f'{kind}: PackageVersion {manifest["PackageVersion"]}')
    expect(manifests['version']['DefaultLocale'] == manifests['defaultLocale']['PackageLocale'], 'the locales differ')
elif case == 'winget-facts':
    # What the manifest tells winget of the program, against what it is.
    locale, installer = winget('defaultLocale'), winget('installer')
    expect(locale['License'] == 'MIT' and (root / 'LICENSE').read_text().startswith('MIT License'), 'the licence')
    expect(locale['PackageUrl'] == release_value('QUILLFEN_HOMEPAGE'), 'the home page')
    expect(locale['ReleaseNotesUrl'] == release_value('QUILLFEN_RELEASE_NOTES'), 'the release notes\' address')
    expect(str(installer['ReleaseDate']) == release_value('QUILLFEN_RELEASE_DATE'), 'the release date')
    # Windows 10 1607, the first with the DPI calls that the window makes.
    expect(installer['MinimumOSVersion'] == '10.0.14393.0', 'the Windows version')
    # The installer offers Quillfen.exe for .dat files, for the user alone.
    expect(installer['FileExtensions'] == ['dat'], 'the file types')
    [nullsoft] = [i for i in installer['Installers'] if i['InstallerType'] == 'nullsoft']
    expect(nullsoft.get('Scope') == 'user', 'the installer\'s scope')
elif case == 'winget-sums':
    for installer in winget('installer')['Installers']:
        path = released_file(installer['InstallerUrl'])
        expect(installer['InstallerSha256'] == sha256(path).upper(), f'{path.name}: not the sum of the file')
elif case == 'winget-zip-member':
    for installer in winget('installer')['Installers']:
        for nested in installer.get('NestedInstallerFiles', []):
            member = nested['RelativeFilePath'].replace('\\', '/')
            expect(member in zip_members(released_file(installer['InstallerUrl'])), f'no {member} in the zip')
elif case == 'winget-installer':
    # What the package checks run the installer with and compare its entry to.
    [installer] = [i for i in winget('installer')['Installers'] if i['InstallerType'] == 'nullsoft']
    [entry] = installer['AppsAndFeaturesEntries']
    switches = installer['InstallerSwitches']
    [code] = [c['InstallerReturnCode'] for c in installer['ExpectedReturnCodes'] if c['ReturnResponse'] == 'packageInUse']
    print(f'{switches["Silent"]}|{switches["InstallLocation"]}|{code}|{installer["ProductCode"]}|'
          f'{entry["ProductCode"]}|{entry["DisplayName"]}|{entry["Publisher"]}|{entry["DisplayVersion"]}')
elif case == 'scoop-sum':
    manifest = scoop()
    expect(manifest['hash'] == sha256(released_file(manifest['url'])), 'not the sum of the zip')
elif case == 'scoop-files':
    manifest = scoop()
    members = zip_members(released_file(manifest['url']))
    expect('extract_dir' in manifest, 'no extract_dir: Scoop would keep the zip\'s top folder')
    for program in [manifest['bin']] + [shortcut[0] for shortcut in manifest['shortcuts']]:
        expect(f'{manifest["extract_dir"]}/{program}' in members, f'no {program} in the zip under its extract_dir')
elif case == 'scoop-autoupdate':
    manifest = scoop()
    update = manifest['autoupdate']
    for field in ('url', 'extract_dir'):
        expect(update[field].replace('$version', version) == manifest[field], f'autoupdate\'s {field} for {version}')
    # $baseurl: the url without its file name.
    sums_url = update['hash']['url'].replace('$baseurl', manifest['url'].rsplit('/', 1)[0])
    found = scoop_hash_in_sums(released_file(sums_url).read_text(), manifest['url'].rsplit('/', 1)[1])
    expect(found == manifest['hash'], f'{sums_url} gives {found} for the zip')
elif case == 'scoop-checkver':
    found = re.search(scoop()['checkver']['regex'], (packages / 'SHA256SUMS').read_text())
    expect(found is not None and found.group(1) == version, f'checkver finds {found and found.group(1)}')
elif case == 'scoop-file-rules':
    text = scoop_text()
    expect(not text.startswith(b'\xef\xbb\xbf'), 'a byte order mark')
    expect(text.endswith(b'\r\n') and not text.endswith(b'\r\n\r\n'), 'not one final newline')
    lines = text[:-2].split(b'\r\n')
    expect(all(b'\n' not in line and b'\r' not in line for line in lines), 'a line that does not end in CRLF')
    expect(all(line == line.rstrip() for line in lines), 'white space at the end of a line')
    expect(all(not line.lstrip(b' ').startswith(b'\t') for line in lines), 'a tab in the indent')
else:
    print(f'no case named {case}')
    sys.exit(2)

#!/usr/bin/python3
"""The site (build/.../web/site) in headless Chromium, served from 127.0.0.1
by this test: installable, working offline after the first visit, taking a
new version once one is deployed and only once all of it is on the host,
keeping to its own caches, and saying what is wrong where the host's policy
or the browser stops it; and the saves into a chosen folder and the
palettes that the system hands over, with the folder picker, the file picker
and the launch queue stood in for by real handles from the origin's private
file system, so that every write is the browser's own.

SiteTest runs in Chromium; FirefoxSiteTest and WebKitSiteTest run what
differs per engine there: offline after the first visit, and the download.
Neither engine has the folder picker, the file picker, the launch queue or
the install prompt, and the rest (updates, caches, the host's policies) is
the worker's own logic, run in Chromium.

    web_site_test.py path/to/site NODE [SiteTest|FirefoxSiteTest|WebKitSiteTest|MakeSiteTest]
"""

import functools
import http.server
import json
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from web_browsers import download_done, start
from web_page_test import (CONVERTED, INVALID_NAME, SCRIPTS_DID_NOT_RUN, numbered_palette, policy_with_hashes_aside,
                           shown_as_error, sky_of)

SITE = None  # set from the command line
NODE = None
WEB_SOURCES = pathlib.Path(__file__).resolve().parents[1] / "web"

EARLIER = bytes([0x77]) * 1024  # what the chosen folder held before a save

# In place before the page's script runs: the system's launch queue, whose
# consumer the test calls as the system would.
LAUNCH_QUEUE = """
Object.defineProperty(window, 'launchQueue', {
    configurable: true,
    value: { setConsumer(consumer) { window.launchConsumer = consumer; } },
});
"""

# A fresh private file system with a folder "game" that holds the palette
# pal0-1.dat and, unless told not to, an earlier pal0-sky.dat (or, to keep,
# the one there from before); the pickers answer with them and keep what
# they were asked. Every message shown is kept in window.shown.
STAND_INS = """
const [palette, earlier, keep, done] = arguments;
(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const name of keep ? [] : root.keys())
        await root.removeEntry(name, { recursive: true });
    const game = await root.getDirectoryHandle('game', { create: true });
    const put = async (name, bytes) => {
        const file = await game.getFileHandle(name, { create: true });
        const writable = await file.createWritable();
        await writable.write(new Uint8Array(bytes));
        await writable.close();
        return file;
    };
    const source = keep ? await game.getFileHandle('pal0-1.dat') : await put('pal0-1.dat', palette);
    if (earlier && !keep)
        await put('pal0-sky.dat', earlier);
    Object.assign(window, { root, game, source, folderAsked: [], fileAsked: [], shown: [] });
    window.showDirectoryPicker = async (options) => { folderAsked.push(options); return game; };
    window.showOpenFilePicker = async (options) => { fileAsked.push(options); return [source]; };
    const message = document.getElementById('message');
    new MutationObserver(() => message.textContent && shown.push(message.textContent))
        .observe(message, { childList: true, characterData: true, subtree: true });
})().then(() => done(null), (error) => done(String(error)));
"""

# The folder "game": each file's name and bytes, and "folder" for a folder.
FOLDER = """
const done = arguments[0];
(async () => {
    const files = {};
    for await (const [name, handle] of game.entries())
        files[name] = handle.kind === 'directory' ? 'folder'
            : Array.from(new Uint8Array(await (await handle.getFile()).arrayBuffer()));
    return files;
})().then(done, (error) => done(String(error)));
"""


SITE_REFUSES_WEBASSEMBLY = "Quillfen needs WebAssembly, which this site does not allow."
# What the browser shows where it cannot keep the site for offline use.
CANNOT_KEEP = "This browser could not set Quillfen up for offline use: it works while this site can be reached."
# A name other than localhost for 127.0.0.1, where http is not secure.
PLAIN_NAME = "quillfen.test"


class FaultyHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the host's folder, failing where the host says."""

    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".webmanifest": "application/manifest+json",
    }

    def __init__(self, *args, host, **kwargs):
        self.host = host
        super().__init__(*args, directory=str(host.folder), **kwargs)

    def do_GET(self):
        file = pathlib.Path(self.translate_path(self.path))
        if file.is_dir():
            file = file / "index.html"
        name = file.relative_to(self.host.folder).as_posix() if file.is_relative_to(self.host.folder) else ""
        self.host.asked.append(name)
        fault = self.host.faults.get(name)
        if fault == "cut" and file.is_file():
            # Status 200, and half the file: as a host mid-upload may serve it.
            half = file.read_bytes()[: file.stat().st_size // 2]
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(str(file)))
            self.send_header("Content-Length", str(len(half)))
            self.end_headers()
            self.wfile.write(half)
        elif fault == "empty":
            # Status 200, and nothing: as a broken deploy may leave it.
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(str(file)))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif isinstance(fault, int):
            self.send_error(fault)
        else:
            super().do_GET()

    def end_headers(self):
        fault = self.host.faults.get(urllib.parse.urlsplit(self.path).path.lstrip("/"))
        for header, value in {**self.host.headers, **(fault if isinstance(fault, dict) else {})}.items():
            self.send_header(header, value)
        super().end_headers()

    def log_message(self, *args):
        pass


class Host:
    """A static host for a folder on 127.0.0.1, which can be stopped, and
    which fails on purpose: faults maps a file's path in the folder to "cut",
    "empty", to an HTTP status that it answers instead (404 for a file not yet
    there) or to headers that go with that file; headers go with every answer;
    asked keeps the files asked for."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.faults = {}
        self.headers = {}
        self.asked = []
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(FaultyHandler, host=self))
        self.url = f"http://127.0.0.1:{self.server.server_port}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


# The cases that Firefox and WebKit run too.
EVERY_ENGINE = {
    "test_offline_after_the_first_visit_the_page_loads_and_converts",
    "test_without_the_api_the_dialog_says_downloads_and_the_browser_downloads",
}


class SiteTest(unittest.TestCase):
    ENGINE = "chromium"

    def setUp(self):
        if self.ENGINE != "chromium" and self._testMethodName not in EVERY_ENGINE:
            self.skipTest("no folder picker, file picker, launch queue or install prompt here; "
                          "the worker's own logic runs in Chromium")
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="quillfen-site-"))
        self.site = self.scratch / "site"
        shutil.copytree(SITE, self.site)
        self.downloads = self.scratch / "downloads"
        self.downloads.mkdir()
        self.host = Host(self.site)
        self.driver = start(self.ENGINE, self.scratch / "profile", self.downloads,
                            flags=[f"--host-resolver-rules=MAP {PLAIN_NAME} 127.0.0.1"])
        if self.ENGINE == "chromium":
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": LAUNCH_QUEUE})

    def tearDown(self):
        self.driver.quit()
        self.host.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)

    # ---- helpers ---------------------------------------------------------

    def wait_for(self, condition, seconds=15):
        return WebDriverWait(self.driver, seconds).until(condition)

    def element(self, id_):
        return self.driver.find_element(By.ID, id_)

    def message(self):
        return self.element("message").text

    def visit(self, query=""):
        self.driver.get(self.host.url + query)
        self.wait_for(lambda d: d.execute_script("return 'ready' in document.documentElement.dataset"))

    def run_async(self, script, *args):
        return self.driver.execute_async_script(script, *args)

    def new_version(self, title, name="new-site"):
        """The site made again from its page with another title, as a new
        version would be; answers its folder."""
        page = self.scratch / f"{name}.html"
        page.write_text((SITE / "index.html").read_text().replace("<title>Quillfen", f"<title>{title}"))
        icons = SITE / "icons"
        subprocess.run(
            [NODE, WEB_SOURCES / "make_site.mjs", page, SITE / "manifest.webmanifest",
             WEB_SOURCES / "service_worker.js", icons / "quillfen-192.png", icons / "quillfen-512.png",
             icons / "quillfen-maskable.png", self.scratch / name],
            check=True,
        )
        return self.scratch / name

    def place(self, site, path):
        """Puts a site's files at a path of the host, over what is there."""
        shutil.copytree(site, self.site / path, dirs_exist_ok=True)

    def cache_name(self, site, path=""):
        """The name of the cache that a site's worker keeps it in, at a path."""
        version = re.search(r"const VERSION = '([0-9a-f]{16})'", (site / "sw.js").read_text()).group(1)
        return f"quillfen {version} {self.host.url}{path}"

    def cache_names(self):
        return self.run_async("caches.keys().then(arguments[0])")

    def update_attempt(self):
        """Has the browser look for a new worker now; answers how that ended:
        "redundant" for an install that failed, "activated", or the error."""
        return self.run_async(
            """
            const done = arguments[0];
            (async () => {
                const registration = await navigator.serviceWorker.getRegistration();
                try {
                    await registration.update();
                } catch (error) {
                    return `update failed: ${error.name}`;
                }
                const worker = registration.installing;
                if (!worker)
                    return 'no new worker';
                await new Promise((settled) => {
                    const check = () => ['redundant', 'activated'].includes(worker.state) && settled();
                    worker.addEventListener('statechange', check);
                    check();
                });
                return worker.state;
            })().then(done, (error) => done(String(error)));
            """
        )

    def kept_for_offline(self):
        """Waits until the service worker has the site and serves this page."""
        self.run_async("navigator.serviceWorker.ready.then(() => arguments[0]())")
        self.wait_for(lambda d: d.execute_script("return !!navigator.serviceWorker.controller"))

    def stand_ins(self, earlier=EARLIER, keep=False):
        failure = self.run_async(STAND_INS, list(numbered_palette()), list(earlier) if earlier else None, keep)
        self.assertIsNone(failure)

    def folder(self):
        return {name: bytes(data) if isinstance(data, list) else data
                for name, data in self.run_async(FOLDER).items()}

    def same_entry(self, expression, handle):
        return self.run_async(
            f"const done = arguments[0]; Promise.resolve({expression})"
            f".then((h) => h && h.isSameEntry({handle})).then(done, () => done(false))"
        )

    def open_dialog(self):
        self.element("save").click()
        self.wait_for(lambda d: d.execute_script("return document.getElementById('save-dialog').open"))

    def choose_folder(self):
        self.element("choose-folder").click()
        self.wait_for(lambda d: "game" in self.element("save-where").text)

    def enter_name(self, name):
        field = self.element("save-name")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(name, Keys.ENTER)

    def write_palette(self):
        path = self.scratch / "pal0-1.dat"
        path.write_bytes(numbered_palette())
        return path

    def open_from_picker(self):
        self.element("open").click()
        self.wait_for(lambda d: self.element("save").is_enabled())

    def to_the_chosen_folder(self, earlier=EARLIER):
        """A fresh visit with the stand-ins, a palette opened from the
        picker, and the name dialog open with the folder "game" chosen."""
        self.visit()
        self.stand_ins(earlier)
        self.open_from_picker()
        self.open_dialog()
        self.choose_folder()

    # ---- the site --------------------------------------------------------

    def test_the_site_is_installable_and_its_manifest_parses(self):
        self.visit()
        self.kept_for_offline()
        manifest = self.driver.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(manifest["errors"], [])
        self.assertTrue(manifest["url"].endswith("/manifest.webmanifest"))
        self.assertEqual(self.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"], [])
        # The site's policy, hashes aside: beyond the page's own, its origin
        # for the manifest, the icons and the worker, and nothing more.
        self.assertEqual(
            policy_with_hashes_aside(self.driver),
            "default-src 'none'; script-src HASH HASH 'wasm-unsafe-eval'; style-src HASH; img-src data: 'self'; "
            "manifest-src 'self'; worker-src 'self'; form-action 'none'; base-uri 'none'",
        )

        # Palettes handed over by the system go to the window open already,
        # not each to a new one. Headless Chromium does not parse file
        # handlers: the manifest's own words are what there is to hold.
        handlers = json.loads((self.site / "manifest.webmanifest").read_text())["file_handlers"]
        self.assertEqual([(h["action"], h["accept"], h["launch_type"]) for h in handlers],
                         [("./", {"application/x-vellomar-palette": [".dat"]}, "single-client")])

        # Each icon is the size that the manifest says: 192, 512, and a
        # maskable one for launchers that cut icons to a shape.
        declared = json.loads((self.site / "manifest.webmanifest").read_text())["icons"]
        self.assertEqual(sorted((i["sizes"], i["purpose"]) for i in declared),
                         [("192x192", "any"), ("512x512", "any"), ("512x512", "maskable")])
        for icon in declared:
            with self.subTest(icon=icon["src"]):
                png = (self.site / icon["src"]).read_bytes()
                self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                width, height = struct.unpack(">II", png[16:24])
                self.assertEqual(f"{width}x{height}", icon["sizes"])

    def test_offline_after_the_first_visit_the_page_loads_and_converts(self):
        self.visit()
        self.kept_for_offline()
        self.host.stop()
        # A launch may add a query to the start address.
        self.visit("?source=launcher")
        self.visit()
        self.element("file").send_keys(str(self.write_palette()))
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.open_dialog()
        self.enter_name("pal0-sky")
        self.wait_for(lambda d: download_done(self.downloads, "pal0-sky.dat"))
        self.assertEqual((self.downloads / "pal0-sky.dat").read_bytes(), sky_of(numbered_palette()))
        self.assertEqual(self.message(), CONVERTED)

    def test_a_new_version_takes_over_at_the_next_visit(self):
        self.visit()
        self.kept_for_offline()
        # Deployed: the site made again from a changed page.
        new_site = self.new_version("Quillfen 2")
        shutil.rmtree(self.site)
        shutil.copytree(new_site, self.site)
        # This visit still shows the kept page, and the browser finds the new
        # service worker, which keeps the new site and then takes over.
        self.visit()
        self.assertEqual(self.driver.title, "Quillfen")
        self.wait_for(lambda d: self.cache_names() == [self.cache_name(new_site)])
        self.visit()
        self.assertEqual(self.driver.title, "Quillfen 2")

    def test_a_partial_upload_keeps_the_old_version_until_the_upload_is_complete(self):
        new_site = self.new_version("Quillfen 2")
        cases = [
            # What of the new version is on the host, and what fails there.
            ("sw.js before index.html", ["sw.js"], {}),
            ("index.html cut short", None, {"index.html": "cut"}),
            ("sw.js cut short", None, {"sw.js": "cut"}),
            ("an icon not there yet", None, {"icons/quillfen-512.png": 404}),
            ("the manifest failing", None, {"manifest.webmanifest": 500}),
        ]
        for number, (what, uploaded, faults) in enumerate(cases):
            with self.subTest(what):
                # Each at a path of its own, so that each has its own worker.
                path = f"deploy{number}/"
                self.place(SITE, path)
                self.visit(path)
                self.kept_for_offline()
                old_cache = self.cache_name(SITE, path)
                ours = lambda: [name for name in self.cache_names() if name.endswith(f" {self.host.url}{path}")]
                if uploaded:
                    for file in uploaded:
                        shutil.copy(new_site / file, self.site / path / file)
                else:
                    self.place(new_site, path)
                self.host.faults = {f"{path}{file}": fault for file, fault in faults.items()}
                try:
                    self.visit(path)
                    ended = self.update_attempt()
                    self.assertEqual(ended, "update failed: TypeError" if what == "sw.js cut short" else "redundant")
                    self.visit(path)
                    self.assertEqual(self.driver.title, "Quillfen", "the old version stays in use")
                    self.assertEqual(ours(), [old_cache], "a failed install leaves no cache behind")
                finally:
                    self.host.faults = {}
                # The upload complete: the next visit finds it, and the one
                # after shows it.
                self.place(new_site, path)
                self.visit(path)
                self.wait_for(lambda d: ours() == [self.cache_name(new_site, path)])
                self.visit(path)
                self.assertEqual(self.driver.title, "Quillfen 2")

    def test_an_empty_sw_js_on_the_host_is_said_until_a_whole_one_is_there(self):
        self.visit()
        self.kept_for_offline()
        # A broken deploy leaves sw.js empty: the browser installs it as a
        # worker, which takes over once no page of the site is open.
        self.host.faults = {"sw.js": "empty"}
        self.visit()
        self.wait_for(lambda d: self.run_async(
            "navigator.serviceWorker.getRegistration().then((r) => arguments[0](!!r.waiting))"))
        self.driver.get("about:blank")
        self.visit()
        self.wait_for(lambda d: self.element("offline").is_displayed())

        # Whole again on the host: a visit finds it, and the site works offline.
        self.host.faults = {}
        self.visit()
        self.kept_for_offline()
        self.wait_for(lambda d: self.run_async(
            """
            const done = arguments[0];
            const channel = new MessageChannel();
            channel.port1.onmessage = (event) => done(event.data === 'quillfen');
            navigator.serviceWorker.controller.postMessage('quillfen?', [channel.port2]);
            setTimeout(() => done(false), 1000);
            """))
        self.host.stop()
        self.visit()
        self.assertEqual(self.driver.title, "Quillfen")
        # Past the page's wait for the worker's answer, which came.
        time.sleep(6)
        self.assertFalse(self.element("offline").is_displayed())

    def test_what_the_browser_dropped_of_the_copy_is_put_back_at_the_next_visit(self):
        changed_page = (SITE / "index.html").read_text().replace("<title>Quillfen", "<title>Another")
        every = ["index.html", "manifest.webmanifest", "icons/quillfen-192.png", "icons/quillfen-512.png",
                 "icons/quillfen-maskable.png"]
        cases = [
            # What is dropped, whether the host still has this version, and
            # what of the site the visit fetches (the start address is
            # index.html on the host): what was dropped, no more.
            ("an icon", "cache.delete('icons/quillfen-192.png')", True, ["icons/quillfen-192.png"]),
            ("the start address", "cache.delete('./')", True, ["index.html"]),
            ("the whole copy", "caches.delete(name)", True, every),
            ("index.html, with another on the host", "cache.delete('index.html')", False, ["index.html"]),
        ]
        for number, (what, drop, same_version, fetched) in enumerate(cases):
            with self.subTest(what):
                path = f"kept{number}/"
                self.place(SITE, path)
                self.visit(path)
                self.kept_for_offline()
                name = self.cache_name(SITE, path)
                self.run_async(
                    f"const [name, done] = arguments; caches.open(name).then((cache) => {drop}).then(() => done())",
                    name,
                )
                if not same_version:
                    (self.site / path / "index.html").write_text(changed_page)
                self.host.asked.clear()
                self.visit(path)
                self.assertEqual(self.driver.title, "Quillfen")
                # Each file as the cache holds it.
                kept = lambda: self.run_async(
                    """
                    const [name, done] = arguments;
                    (async () => {
                        const cache = await caches.open(name);
                        const files = {};
                        for (const request of await cache.keys())
                            files[request.url] = Array.from(new Uint8Array(await (await cache.match(request)).arrayBuffer()));
                        return files;
                    })().then(done, (error) => done(String(error)));
                    """,
                    name,
                )
                expected = {f"{self.host.url}{path}{file}": list((SITE / file).read_bytes()) for file in every}
                expected[f"{self.host.url}{path}"] = expected[f"{self.host.url}{path}index.html"]
                if same_version:
                    self.wait_for(lambda d: kept() == expected)
                else:
                    self.wait_for(lambda d: f"{path}index.html" in self.host.asked)
                    del expected[f"{self.host.url}{path}index.html"]
                    self.assertEqual(kept(), expected, "another version's file is not kept")
                self.assertEqual(sorted(set(self.host.asked) - {f"{path}sw.js"}), sorted(f"{path}{file}" for file in fetched))
        # Offline, each copy opens from what it keeps.
        self.host.stop()
        for number in range(len(cases)):
            self.visit(f"kept{number}/")
            self.assertEqual(self.driver.title, "Quillfen")

    def test_at_a_path_beside_other_apps_the_site_keeps_to_its_own_caches(self):
        # Another app of the origin, with a cache of its own, and another
        # copy of Quillfen at another path.
        (self.site / "other").mkdir()
        (self.site / "other" / "index.html").write_text("<!DOCTYPE html><title>Other</title>")
        self.driver.get(self.host.url + "other/")
        self.run_async("caches.open('other app').then(() => arguments[0]())")
        self.place(SITE, "copy/")
        self.visit("copy/")
        self.kept_for_offline()
        self.place(SITE, "apps/quillfen/")
        self.visit("apps/quillfen/")
        self.kept_for_offline()
        others = {"other app", self.cache_name(SITE, "copy/")}
        self.assertEqual(set(self.cache_names()), others | {self.cache_name(SITE, "apps/quillfen/")})

        # A new version at one path replaces its own cache only.
        new_site = self.new_version("Quillfen 2")
        self.place(new_site, "apps/quillfen/")
        self.visit("apps/quillfen/")
        new_cache = self.cache_name(new_site, "apps/quillfen/")
        self.wait_for(lambda d: set(self.cache_names()) == others | {new_cache})
        self.visit("apps/quillfen/")
        self.assertEqual(self.driver.title, "Quillfen 2")
        self.visit("copy/")
        self.assertEqual(self.driver.title, "Quillfen")

    def test_where_the_host_or_the_browser_stops_it_the_page_says_what_is_wrong(self):
        page = (SITE / "index.html").read_text()
        meta = re.search(r'Content-Security-Policy" content="([^"]*)"', page).group(1)
        scripts = re.search(r"script-src ((?:'sha256-[^']+' ?)+)", meta).group(1).strip()
        style = re.search(r"style-src ('sha256-[^']+')", meta).group(1)
        fit = (f"default-src 'self'; script-src {scripts} 'wasm-unsafe-eval'; style-src {style}; "
               f"img-src 'self' data:; manifest-src 'self'; worker-src 'self'")
        cases = [
            # The host's policy, a fault of its own, what the page says, and
            # whether it starts and is kept for offline use.
            ("a policy that admits the page", fit, {}, "", True, True),
            ("a policy that blocks its scripts", "script-src 'self'", {}, SCRIPTS_DID_NOT_RUN, False, False),
            ("a policy without 'wasm-unsafe-eval'", f"script-src {scripts}", {}, SITE_REFUSES_WEBASSEMBLY, False,
             False),
            ("a policy that admits no worker", fit.replace("worker-src 'self'", "worker-src 'none'"), {}, CANNOT_KEEP,
             True, False),
            ("a policy with sw.js that leaves the worker no fetch", fit,
             {"sw.js": {"Content-Security-Policy": "default-src 'none'"}}, CANNOT_KEEP, True, False),
            ("no sw.js", None, {"sw.js": 404}, CANNOT_KEEP, True, False),
        ]
        for number, (what, policy, faults, expected, starts, kept) in enumerate(cases):
            with self.subTest(what):
                path = f"policy{number}/"
                self.place(SITE, path)
                self.host.headers = {"Content-Security-Policy": policy} if policy else {}
                self.host.faults = {f"{path}{file}": fault for file, fault in faults.items()}
                try:
                    self.driver.get(self.host.url + path)
                    if starts:
                        self.wait_for(lambda d: d.execute_script("return 'ready' in document.documentElement.dataset"))
                    if expected:
                        self.wait_for(lambda d: expected in d.find_element(By.TAG_NAME, "main").text)
                        # What keeps the page from starting is an error; the
                        # offline line is a note.
                        self.assertEqual(shown_as_error(self.driver, expected), expected != CANNOT_KEEP)
                    self.assertEqual(self.element("open").is_enabled(), starts)
                    if kept:
                        self.kept_for_offline()
                    else:
                        self.assertEqual(self.run_async(
                            "navigator.serviceWorker.getRegistration().then((r) => arguments[0](!!r))"), False)
                    self.assertEqual(self.element("offline").is_displayed(), expected == CANNOT_KEEP)
                finally:
                    self.host.headers = {}
                    self.host.faults = {}

    def test_where_the_site_exceeds_the_storage_quota_the_page_says_it_works_online(self):
        # The worker's install fails as it fills its cache: none takes over.
        origin = self.host.url.rstrip("/")
        self.driver.execute_cdp_cmd("Storage.overrideQuotaForOrigin", {"origin": origin, "quotaSize": 4096})
        try:
            self.visit()
            self.wait_for(lambda d: self.element("offline").is_displayed())
            self.assertFalse(self.run_async(
                "navigator.serviceWorker.getRegistration().then((r) => arguments[0](!!(r && r.active)))"))
        finally:
            self.driver.execute_cdp_cmd("Storage.overrideQuotaForOrigin", {"origin": origin})
        self.element("file").send_keys(str(self.write_palette()))
        self.wait_for(lambda d: self.element("save").is_enabled())

    def test_over_plain_http_the_dialog_says_a_folder_needs_https(self):
        self.driver.get(self.host.url.replace("127.0.0.1", PLAIN_NAME))
        self.wait_for(lambda d: d.execute_script("return 'ready' in document.documentElement.dataset"))
        self.assertTrue(self.element("offline").is_displayed())
        self.element("file").send_keys(str(self.write_palette()))
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.open_dialog()
        self.assertEqual(
            self.element("save-where").text,
            "Your browser saves into its downloads folder: saving into a folder you choose needs a secure (https) "
            "address.",
        )
        self.assertFalse(self.element("choose-folder").is_displayed())

    # ---- saving into a chosen folder ---------------------------------------

    def test_open_palette_then_save_into_the_chosen_folder_replaces_name_dat(self):
        self.visit()
        self.stand_ins()
        self.open_from_picker()
        asked = self.driver.execute_script("return fileAsked[0].types")
        self.assertEqual(asked, [{"description": "Vellomar Palette",
                                  "accept": {"application/x-vellomar-palette": [".dat"]}}])
        self.assertNotIn("startIn", self.driver.execute_script("return fileAsked[0]"))
        # The second open starts beside the palette loaded by the first.
        self.element("open").click()
        self.wait_for(lambda d: d.execute_script("return fileAsked.length") == 2)
        self.assertTrue(self.same_entry("fileAsked[1].startIn", "source"), "the picker starts beside the palette")

        self.open_dialog()
        self.assertIn("downloads folder", self.element("save-where").text)
        self.choose_folder()
        self.assertTrue(self.same_entry("folderAsked[0].startIn", "source"), "the picker starts beside the palette")
        self.assertEqual(self.driver.execute_script("return folderAsked[0].mode"), "readwrite")
        # What the target holds when the page closes its stream: still the
        # earlier file, which the new one replaces only on close.
        self.driver.execute_script(
            '''
            const close = FileSystemWritableFileStream.prototype.close;
            FileSystemWritableFileStream.prototype.close = async function () {
                const file = await (await game.getFileHandle('pal0-sky.dat')).getFile();
                window.beforeClose = Array.from(new Uint8Array(await file.arrayBuffer()));
                return close.call(this);
            };
            '''
        )
        self.enter_name("pal0-sky")
        self.wait_for(lambda d: self.message() == CONVERTED)
        self.assertEqual(bytes(self.driver.execute_script("return beforeClose")), EARLIER)
        self.assertEqual(self.folder(), {"pal0-1.dat": numbered_palette(), "pal0-sky.dat": sky_of(numbered_palette())})

        # The folder stays for the next save, which writes a new file there.
        self.open_dialog()
        self.assertIn("game", self.element("save-where").text)
        self.enter_name("pal0-sky2")
        self.wait_for(lambda d: self.driver.execute_script("return shown.length") == 2)
        self.assertEqual(self.message(), CONVERTED)
        self.assertEqual(self.folder()["pal0-sky2.dat"], sky_of(numbered_palette()))
        self.assertEqual(list(self.downloads.iterdir()), [], "nothing downloaded")

    def test_a_name_refused_before_a_download_is_refused_before_a_write_into_the_folder(self):
        self.to_the_chosen_folder()
        for name in ("a/b", ".sky", "pal0-sky ", "x" * 241):
            with self.subTest(name=name):
                self.enter_name(name)
                self.wait_for(lambda d: self.element("save-error").text == INVALID_NAME)
                self.assertTrue(self.driver.execute_script("return document.getElementById('save-dialog').open"))
        self.assertEqual(self.folder(), {"pal0-1.dat": numbered_palette(), "pal0-sky.dat": EARLIER})
        self.assertEqual(self.driver.execute_script("return shown"), [])

    def test_a_palette_handed_over_by_the_system_opens_as_a_dropped_one(self):
        self.visit()
        self.stand_ins()
        cases = [
            # What the system hands over, and the message then shown.
            ("[source, source]", "Quillfen takes one palette at a time: drop a single file."),
            ("[game]", "Cannot Open Palette"),  # a folder, not a file
            ("[source]", ""),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                self.driver.execute_script(f"document.getElementById('message').textContent = 'x'; "
                                           f"launchConsumer({{ files: {files} }})")
                self.wait_for(lambda d: self.message() == expected)
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.open_dialog()
        self.choose_folder()
        self.assertTrue(self.same_entry("folderAsked[0].startIn", "source"), "the picker starts beside the palette")
        self.enter_name("pal0-sky")
        self.wait_for(lambda d: self.message() == CONVERTED)
        self.assertEqual(self.folder()["pal0-sky.dat"], sky_of(numbered_palette()))
        self.assertEqual(list(self.downloads.iterdir()), [], "nothing downloaded")

    def test_a_palette_handed_over_while_the_name_is_asked_for_is_ignored_as_a_drop_is(self):
        self.to_the_chosen_folder()
        # Another palette, which would swap the one under the dialog, and a
        # file of the wrong size.
        self.run_async(
            """
            const [palette, done] = arguments;
            (async () => {
                for (const [name, bytes] of [['pal0-2.dat', palette], ['pal0-short.dat', []]]) {
                    const writable = await (await game.getFileHandle(name, { create: true })).createWritable();
                    await writable.write(new Uint8Array(bytes));
                    await writable.close();
                }
                window.other = await game.getFileHandle('pal0-2.dat');
                window.short = await game.getFileHandle('pal0-short.dat');
            })().then(() => done(), (error) => done(String(error)));
            """,
            list(reversed(numbered_palette())),
        )
        for files in ("[other]", "[short]", "[source, source]"):
            with self.subTest(files=files):
                self.run_async(f"launchConsumer({{ files: {files} }}); setTimeout(arguments[0], 300)")
                self.assertEqual(self.driver.execute_script("return shown"), [])
                self.assertEqual(self.element("loaded").text, "Loaded palette: pal0-1.dat")
        self.enter_name("pal0-sky")
        self.wait_for(lambda d: self.message() == CONVERTED)
        self.assertEqual(self.folder()["pal0-sky.dat"], sky_of(numbered_palette()))

    def test_the_folder_picker_starts_beside_a_dropped_palette(self):
        self.visit()
        self.stand_ins()
        # A file manager's drop gives the file's handle too; a page's own
        # DataTransfer does not, so the palette's stands in for it.
        self.driver.execute_script(
            '''
            DataTransferItem.prototype.getAsFileSystemHandle = () => Promise.resolve(source);
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(arguments[0])], 'pal0-1.dat'));
            for (const type of ['dragenter', 'dragover', 'drop'])
                document.body.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
            ''',
            list(numbered_palette()),
        )
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.open_dialog()
        self.choose_folder()
        self.assertTrue(self.same_entry("folderAsked[0].startIn", "source"), "the picker starts beside the palette")

    def test_a_failed_write_keeps_the_earlier_file_and_says_why(self):
        origin = self.host.url.rstrip("/")
        cases = [
            # name, earlier file, what breaks before the save, whether the
            # disk is full, the message, and what the folder holds then
            # besides pal0-1.dat (None: not looked at)
            ("the folder removed", EARLIER, "root.removeEntry('game', { recursive: true })", False,
             "Invalid filename.", None),
            ("another writer holds the file", EARLIER,
             "game.getFileHandle('pal0-sky.dat').then((f) => f.createWritable({ mode: 'exclusive' }))"
             ".then((w) => { window.holder = w; })", False,
             "File access denied.", {"pal0-sky.dat": EARLIER}),
            ("a folder at the target's name", None, "game.getDirectoryHandle('pal0-sky.dat', { create: true })",
             False, "File access denied.", {"pal0-sky.dat": "folder"}),
            ("a full disk", EARLIER, None, True, "Disk full.", {"pal0-sky.dat": EARLIER}),
            ("a full disk, no earlier file", None, None, True, "Disk full.", {}),
            # Where the browser cannot move a file: the new file is made
            # first, and removed again.
            ("a full disk, no earlier file, no move", None, "delete FileSystemFileHandle.prototype.move", True,
             "Disk full.", {}),
        ]
        for name, earlier, fault, full, expected, after in cases:
            with self.subTest(name):
                self.to_the_chosen_folder(earlier)
                if fault:
                    self.run_async(f"Promise.resolve({fault}).then(() => arguments[0]())")
                if full:
                    # Room for a new empty file, not for its bytes.
                    usage = self.run_async("navigator.storage.estimate().then((e) => arguments[0](e.usage))")
                    self.driver.execute_cdp_cmd(
                        "Storage.overrideQuotaForOrigin", {"origin": origin, "quotaSize": usage + 512}
                    )
                try:
                    self.enter_name("pal0-sky")
                    self.wait_for(lambda d: self.message() == expected)
                finally:
                    self.driver.execute_cdp_cmd("Storage.overrideQuotaForOrigin", {"origin": origin})
                    # The other writer lets go, and its own swap file goes.
                    self.run_async("Promise.resolve(window.holder && holder.abort()).then(() => arguments[0]())")
                self.assertEqual(self.driver.execute_script("return shown"), [expected])
                self.assertIn("error", self.element("message").get_attribute("class"))
                if after is not None:
                    # The earlier file whole, and no swap or temporary file left.
                    self.assertEqual(self.folder(), {"pal0-1.dat": numbered_palette(), **after})
                self.assertEqual(list(self.downloads.iterdir()), [], "nothing downloaded")

    def test_a_permission_that_lapsed_is_asked_for_again_on_the_save(self):
        for answer, expected, after in [("granted", CONVERTED, sky_of(numbered_palette())),
                                        ("denied", "File access denied.", EARLIER)]:
            with self.subTest(answer):
                self.to_the_chosen_folder()
                # The folder refuses until the page asks again and is answered.
                self.driver.execute_script(
                    """
                    const answer = arguments[0];
                    const getFileHandle = game.getFileHandle.bind(game);
                    let granted = false;
                    window.permissionAsked = [];
                    game.getFileHandle = (...args) => granted ? getFileHandle(...args)
                        : Promise.reject(new DOMException('lapsed', 'NotAllowedError'));
                    game.requestPermission = async (options) => {
                        permissionAsked.push(options);
                        granted = answer === 'granted';
                        return answer;
                    };
                    """,
                    answer,
                )
                self.enter_name("pal0-sky")
                self.wait_for(lambda d: self.message() == expected)
                self.assertEqual(self.driver.execute_script("return permissionAsked"), [{"mode": "readwrite"}])
                self.assertEqual(self.folder(), {"pal0-1.dat": numbered_palette(), "pal0-sky.dat": after})

    def test_a_new_name_cut_short_leaves_no_part_of_a_palette_under_it(self):
        self.to_the_chosen_folder(earlier=None)
        # The write is held, as a slow disk would hold it, and the page is
        # closed meanwhile. The temporary name's random bytes are set, so
        # that the name is known.
        self.driver.execute_script(
            "crypto.getRandomValues = (bytes) => bytes.set([0x01, 0x32, 0x54, 0x06, 0x98, 0x0a, 0xdc, 0x00]) || bytes;"
            "FileSystemWritableFileStream.prototype.write = () => { window.held = true; return new Promise(() => {}); }"
        )
        self.enter_name("pal0-sky")
        self.wait_for(lambda d: d.execute_script("return window.held === true"))
        self.assertNotIn("pal0-sky.dat", self.folder())
        self.visit()
        self.stand_ins(keep=True)
        leftovers = [name for name in self.folder() if name != "pal0-1.dat"]
        self.assertEqual(leftovers, [".quillfen-01325406980adc00.tmp"], "the temporary file is left, each byte two digits")
        # What a browser that ended mid-write leaves too: its swap file for
        # the temporary one; and an earlier save's, of every hex digit.
        # Another program's look-alike stays.
        look_alike = ".quillfen-notes.tmp"
        left = [*leftovers, f"{leftovers[0]}.crswap", ".quillfen-0123456789abcdef.tmp"]

        # The next save into the folder removes the page's own, whether it
        # makes a new file or writes over one.
        self.open_from_picker()
        for name, over_a_file in [("pal0-sky", False), ("pal0-sky", True)]:
            with self.subTest(over_a_file=over_a_file):
                self.run_async(
                    "const [names, done] = arguments;"
                    "Promise.all(names.map((n) => game.getFileHandle(n, { create: true }))).then(() => done())",
                    [*left, look_alike],
                )
                self.assertEqual("pal0-sky.dat" in self.folder(), over_a_file)
                self.open_dialog()
                if not over_a_file:
                    self.choose_folder()
                self.enter_name(name)
                self.wait_for(lambda d: self.message() == CONVERTED)
                self.assertEqual(self.folder(), {"pal0-1.dat": numbered_palette(),
                                                 "pal0-sky.dat": sky_of(numbered_palette()), look_alike: b""})

    def test_where_the_browser_cannot_move_a_file_a_new_name_is_made_and_written(self):
        for what, script in [
            ("no move", "delete FileSystemFileHandle.prototype.move"),
            # As where move() serves only the browser's private file system.
            ("a move refused", "FileSystemFileHandle.prototype.move = () => "
                               "Promise.reject(new DOMException('not here', 'NotSupportedError'))"),
        ]:
            with self.subTest(what):
                self.to_the_chosen_folder(earlier=None)
                self.driver.execute_script(script)
                self.enter_name("pal0-sky")
                self.wait_for(lambda d: self.message() == CONVERTED)
                self.assertEqual(self.folder(),
                                 {"pal0-1.dat": numbered_palette(), "pal0-sky.dat": sky_of(numbered_palette())})

    def test_a_name_that_another_program_takes_during_the_write(self):
        other = bytes([0x55]) * 1024
        cases = [
            # What appears at pal0-sky.dat, the message, and what is there then.
            ("a file", "game.getFileHandle('pal0-sky.dat', { create: true })"
             ".then((f) => f.createWritable()).then((w) => w.write(other).then(() => w.close()))",
             CONVERTED, sky_of(numbered_palette())),
            ("a folder", "game.getDirectoryHandle('pal0-sky.dat', { create: true })", "File access denied.", "folder"),
        ]
        for what, appear, expected, after in cases:
            with self.subTest(what):
                self.to_the_chosen_folder(earlier=None)
                self.driver.execute_script(
                    f"""
                    const other = new Uint8Array(arguments[0]);
                    const write = FileSystemWritableFileStream.prototype.write;
                    FileSystemWritableFileStream.prototype.write = async function (data) {{
                        FileSystemWritableFileStream.prototype.write = write;
                        await {appear};
                        return write.call(this, data);
                    }};
                    """,
                    list(other),
                )
                self.enter_name("pal0-sky")
                self.wait_for(lambda d: self.message() == expected)
                self.assertEqual(self.folder(), {"pal0-1.dat": numbered_palette(), "pal0-sky.dat": after})

    def test_without_the_api_the_dialog_says_downloads_and_the_browser_downloads(self):
        # As in Firefox and Safari, which have no folder picker.
        if self.ENGINE == "chromium":
            self.driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument",
                {"source": "delete window.showDirectoryPicker; delete window.showOpenFilePicker;"},
            )
        self.visit()
        self.element("file").send_keys(str(self.write_palette()))
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.open_dialog()
        self.assertEqual(self.element("save-where").text, "Your browser saves into its downloads folder.")
        self.assertFalse(self.element("choose-folder").is_displayed())
        self.enter_name("pal0-sky")
        self.wait_for(lambda d: download_done(self.downloads, "pal0-sky.dat"))
        self.assertEqual((self.downloads / "pal0-sky.dat").read_bytes(), sky_of(numbered_palette()))
        self.assertEqual(self.message(), CONVERTED)

    def test_each_error_of_the_browser_says_the_window_s_text_or_what_is_known(self):
        for error, expected in [
            # Errors that no other case brings about.
            ("new DOMException('not here', 'SecurityError')", "File access denied."),
            ("new TypeError('Name is not allowed.')", "Invalid filename."),
            # One that the window has no text for.
            ("new DOMException('the disk went away', 'InvalidStateError')",
             "I/O error (InvalidStateError: the disk went away)"),
        ]:
            with self.subTest(error):
                self.to_the_chosen_folder()
                self.driver.execute_script(f"game.getFileHandle = () => Promise.reject({error})")
                self.enter_name("pal0-sky")
                self.wait_for(lambda d: self.message() == expected)
                self.assertEqual(self.folder()["pal0-sky.dat"], EARLIER)


# Every prefix of a script, cut short anywhere: whether it parses as a
# classic script, as the browser would load it.
PREFIXES_THAT_PARSE = """
const vm = require('node:vm');
const bytes = require('node:fs').readFileSync(process.argv[1]);
const decoder = new TextDecoder();
const parsing = [];
for (let length = 1; length < bytes.length; ++length) {
    try {
        new vm.Script(decoder.decode(bytes.subarray(0, length)));
        parsing.push(length);
    } catch (error) {
        if (!(error instanceof SyntaxError))
            throw error;
    }
}
console.log(JSON.stringify(parsing));
"""


class FirefoxSiteTest(SiteTest):
    ENGINE = "firefox"


class WebKitSiteTest(SiteTest):
    ENGINE = "webkit"


class MakeSiteTest(unittest.TestCase):
    def test_the_same_inputs_make_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as scratch:
            icons = SITE / "icons"
            inputs = [SITE / "index.html", SITE / "manifest.webmanifest", WEB_SOURCES / "service_worker.js",
                      icons / "quillfen-192.png", icons / "quillfen-512.png", icons / "quillfen-maskable.png"]
            made = pathlib.Path(scratch) / "site"
            subprocess.run([NODE, WEB_SOURCES / "make_site.mjs", *inputs, made], check=True)
            files = sorted(p.relative_to(SITE) for p in SITE.rglob("*") if p.is_file())
            self.assertEqual(sorted(p.relative_to(made) for p in made.rglob("*") if p.is_file()), files)
            for file in files:
                self.assertEqual((made / file).read_bytes(), (SITE / file).read_bytes(), file)

    def test_a_worker_cut_short_does_not_parse(self):
        # So the browser installs none: a script that parses but was cut
        # short would install a worker that keeps only part of the site.
        whole = (SITE / "sw.js").read_bytes()
        parsing = json.loads(subprocess.run([NODE, "-e", PREFIXES_THAT_PARSE, SITE / "sw.js"], check=True,
                                            capture_output=True, text=True).stdout)
        self.assertEqual([whole[length:] for length in parsing if whole[length:].strip(b";\n")], [])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: web_site_test.py SITE NODE [unittest options]")
    SITE = pathlib.Path(sys.argv.pop(1)).resolve()
    NODE = sys.argv.pop(1)
    unittest.main()

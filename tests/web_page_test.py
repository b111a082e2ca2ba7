#!/usr/bin/python3
"""Quillfen.html in headless Chromium, Firefox ESR and WebKitGTK, driven as a
user would: choose or drop a palette, give a name, and check the file that
the browser downloads; and that the page sends nothing anywhere. Each case
is written once; PageTest runs them in Chromium, FirefoxPageTest and
WebKitPageTest in the other two, where the cases that only Chromium can run
(it alone lets a test emulate media or read the network log) or that try
the page's own logic, the same in every engine, are skipped.

    web_page_test.py path/to/Quillfen.html [PageTest|FirefoxPageTest|WebKitPageTest]
"""

import http.server
import json
import pathlib
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest
import unittest.mock

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from web_browsers import download_done, new_webkit_window, start, start_chromium

PAGE = None  # set from the command line

CONVERTED = "Converted! Now open the Sky Texture with this palette."
INVALID_NAME = "The name chosen is not a valid file name."
NEEDS_WEBASSEMBLY = "Quillfen needs WebAssembly, which this browser has turned off."
NEEDS_JAVASCRIPT = "Quillfen needs JavaScript, which this browser has turned off."
COULD_NOT_START = "Quillfen could not start; the browser's console says why."
SCRIPTS_DID_NOT_RUN = "Quillfen could not start: its scripts did not run."


def numbered_palette():
    """256 entries that all differ, as are the four bytes of each."""
    return bytes(b for k in range(256) for b in (k, 0xFF - k, k ^ 0x5A, 0xA5))


def sky_of(palette):
    return palette[112 * 4 :] + palette[: 112 * 4]


def chromium_only(why):
    """A case that runs in Chromium only, and why not in the others."""
    def mark(case):
        def run(self):
            if self.ENGINE != "chromium":
                self.skipTest(why)
            case(self)
        run.__name__, run.__doc__ = case.__name__, case.__doc__
        return run
    return mark


# Why a case of the page's own logic, which every engine runs alike, is left
# to Chromium: the other engines' runs are kept short.
SAME_EVERYWHERE = "the page's own logic, the same in every engine: run in Chromium"
CDP = "Chromium's DevTools protocol, which the others lack, emulates the media and reads the network log"

# Names through the page's dialog, and whether the page takes them: one with
# each printable ASCII character, each white space and the other characters
# that some engine changes, and some that all keep. A name taken must land
# exactly as typed in every engine; one refused must not land at all.
CHANGED_ASCII = '/\\:*?"<>|%~'  # file systems' forbidden characters; % (Firefox), ~ (WebKit)
NAME_SWEEP = [
    *[(f"a{c}b", c not in CHANGED_ASCII) for c in map(chr, range(0x20, 0x7F))],
    # Firefox writes these as a plain space, or drops them (U+2028, U+2029).
    *[(f"a{c}b", False) for c in "\u00a0\u1680\u2000\u2002\u2007\u200a\u202f\u205f\u2028\u2029"],
    ("sky%2Fa", False),  # Firefox: sky_2Fa
    ("a  b", False),  # Firefox writes a run of white space as its first character
    ("a \u3000b", False),
    ("a\u3000\u3000b", False),
    ("a\u200bb", False),  # invisible: Chromium and WebKit write a_b
    ("a\u3000b", True),  # the ideographic space, which all keep
    ("a b c", True),
    ("a..b", True),
    ("a. .b", True),
    ("ciel étoilé 空", True),
    ("אב", True),
    ("a\u0301b", True),  # a combining accent
    ("a\ufffdb", True),
    ("a\ue000b", True),  # private use
    ("😀", True),
    ("a" * 180, True),  # 184 bytes with ".dat", the longest
    ("😀" * 45, True),
    ("a" * 181, False),
]

# The longest path of a downloads folder in which every name that the page
# takes lands whole.
DOWNLOADS_PATH_BYTES = 65

# What lands when the same name is downloaded twice, as measured: Chromium
# and Firefox rename the second, WebKitGTK replaces the first.
SECOND_DOWNLOAD = {
    "chromium": ["pal0-sky (1).dat", "pal0-sky.dat"],
    "firefox": ["pal0-sky(1).dat", "pal0-sky.dat"],
    "webkit": ["pal0-sky.dat"],
}

# WebAssembly turned off as a user or a policy would (Safari's Lockdown Mode
# turns it off): the options each engine is started with.
WITHOUT_WEBASSEMBLY = {
    "firefox": {"prefs": {"javascript.options.wasm": False}},
    "webkit": {"env": {"JSC_useWasm": "false"}},
}



def shown_as_error(driver, text):
    """Whether text is on the page as an error, which looks otherwise than a
    note."""
    return driver.execute_script(
        "return [...document.querySelectorAll('main .error')].some((e) => e.textContent.includes(arguments[0]))", text
    )


def policy_with_hashes_aside(driver):
    """The page's Content-Security-Policy, each script's or style's hash
    written HASH."""
    policy = driver.execute_script(
        "return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content"
    )
    return re.sub(r"'sha256-[A-Za-z0-9+/]+={0,2}'", "HASH", policy)

class CountingHandler(http.server.BaseHTTPRequestHandler):
    """A server on this machine that counts what reaches it."""

    hits = 0

    def do_GET(self):
        CountingHandler.hits += 1
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, *args):
        pass


class PageTest(unittest.TestCase):
    ENGINE = "chromium"

    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="quillfen-web-"))
        # As long a path as the page leaves room for: Firefox ESR 140 shortens
        # a name until the whole path has at most 250 bytes.
        cls.downloads = cls.scratch / ("d" * (DOWNLOADS_PATH_BYTES - len(bytes(cls.scratch)) - 1))
        assert len(bytes(cls.downloads)) == DOWNLOADS_PATH_BYTES
        cls.downloads.mkdir()
        cls.driver = start(cls.ENGINE, cls.scratch / "profile", cls.downloads)
        cls.palette = cls.scratch / "pal0-1.dat"
        cls.palette.write_bytes(numbered_palette())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        for old in self.downloads.iterdir():
            old.unlink()
        if self.ENGINE == "chromium":
            self.driver.get_log("performance")  # what earlier cases left
        if self.ENGINE == "webkit":
            new_webkit_window(self.driver)  # the earlier downloads' bars go with the old one
        self.driver.get(PAGE.as_uri())
        self.wait_for(lambda d: d.execute_script("return 'ready' in document.documentElement.dataset"))

    # ---- helpers ---------------------------------------------------------

    def wait_for(self, condition, seconds=10):
        # Chromium drops a download unseen when a page starts more than ten
        # in a short while: there, downloads come no faster than this lets.
        poll = 0.5 if self.ENGINE == "chromium" else 0.05
        return WebDriverWait(self.driver, seconds, poll_frequency=poll).until(condition)

    def element(self, id_):
        return self.driver.find_element(By.ID, id_)

    def message(self):
        return self.element("message").text

    def choose(self, path):
        self.element("file").send_keys(str(path))

    def write(self, name, data):
        path = self.scratch / name
        path.write_bytes(data)
        return path

    def drop(self, *files, unreadable=False, slow_ms=0):
        """Drops files (name, bytes) on the page as a file manager would; the
        page must keep the browser from opening them itself, whether it takes
        them or not."""
        left_to_browser = self.driver.execute_script(
            """
            const [files, unreadable, slowMs] = arguments;
            const transfer = new DataTransfer();
            for (const [name, bytes] of files) {
                const file = new File([new Uint8Array(bytes)], name);
                if (unreadable)
                    // As a file that was removed after it was dropped.
                    file.slice = () => ({ arrayBuffer: () => Promise.reject(new DOMException('gone', 'NotFoundError')) });
                if (slowMs) {
                    // As a file on a slow disk.
                    const slice = file.slice.bind(file);
                    file.slice = (...range) => ({
                        arrayBuffer: () => new Promise((resolve) => setTimeout(resolve, slowMs))
                            .then(() => slice(...range).arrayBuffer()),
                    });
                }
                transfer.items.add(file);
            }
            const notCancelled = [];
            for (const type of ['dragenter', 'dragover', 'drop']) {
                const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer });
                if (document.body.dispatchEvent(event) && type !== 'dragenter')
                    notCancelled.push(type);
            }
            return notCancelled;
            """,
            [[name, list(data)] for name, data in files],
            unreadable,
            slow_ms,
        )
        self.assertEqual(left_to_browser, [], "the browser would open the dropped file")

    def save_as(self, name):
        self.element("save").click()
        self.wait_for(lambda d: d.execute_script("return document.getElementById('save-dialog').open"))
        field = self.element("save-name")
        self.assertEqual(self.driver.switch_to.active_element, field, "the name field has the focus")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(name, Keys.ENTER)

    def dialog_open(self):
        return self.driver.execute_script("return document.getElementById('save-dialog').open")

    def submit_name(self, name):
        """Puts a name in the open dialog as a paste would, and presses Enter."""
        field = self.element("save-name")
        self.driver.execute_script(
            "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", field, name
        )
        field.send_keys(Keys.ENTER)

    def page_again_with_the_palette(self):
        """The page loaded again and the palette chosen, for a case that makes
        many downloads: Chromium, as above, drops some when one page starts
        ten; in WebKitGTK the page gets a new window, whose view the
        downloads' bars have not yet shrunk."""
        self.setUp()
        self.choose(self.palette)
        self.wait_for(lambda d: self.element("save").is_enabled())

    def downloaded(self, name):
        self.wait_for(lambda d: download_done(self.downloads, name))
        return (self.downloads / name).read_bytes()

    def loads_and_converts(self, expected_palette, name="pal0-sky"):
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.save_as(name)
        self.assertEqual(self.downloaded(name + ".dat"), sky_of(expected_palette))
        self.assertEqual(self.message(), CONVERTED)

    # ---- cases -----------------------------------------------------------

    def test_a_chosen_palette_is_converted_and_downloaded_as_name_dat(self):
        self.assertEqual(self.driver.find_elements(By.ID, "starting"), [], "no word of a failed start")
        self.assertEqual([self.element(button).text for button in ("open", "save")],
                         ["Open Palette", "Transform and Save As"], "the window's captions")
        self.assertEqual(self.driver.execute_script("return document.getElementById('save-title').textContent"),
                         "Transform and Save As", "the save dialog's title")
        self.assertTrue(self.element("open").is_enabled())
        self.assertFalse(self.element("save").is_enabled(), "nothing to save before a palette is loaded")
        self.choose(self.palette)
        self.loads_and_converts(numbered_palette())
        self.assertEqual(sorted(p.name for p in self.downloads.iterdir()), ["pal0-sky.dat"])

        # The dialog offers the last name again; ".dat" is added even so.
        self.element("save").click()
        self.assertEqual(self.element("save-name").get_attribute("value"), "pal0-sky")
        self.element("save-name").send_keys(Keys.END, ".dat", Keys.ENTER)
        self.assertEqual(self.downloaded("pal0-sky.dat.dat"), sky_of(numbered_palette()))

    def test_escape_cancels_the_save(self):
        self.choose(self.palette)
        self.loads_and_converts(numbered_palette())
        self.element("save").click()
        self.wait_for(lambda d: self.dialog_open())
        self.assertEqual(self.message(), "", "the last save's notice goes as the next save begins")
        self.element("save-name").send_keys("pal0-never", Keys.ESCAPE)
        self.wait_for(lambda d: not self.dialog_open())
        self.assertEqual(self.driver.switch_to.active_element, self.element("save"), "the focus goes back")
        time.sleep(0.5)
        self.assertEqual(sorted(p.name for p in self.downloads.iterdir()), ["pal0-sky.dat"])
        self.assertEqual(self.message(), "")

    def test_a_wrong_size_is_refused_and_the_earlier_palette_stays(self):
        self.choose(self.write("pal0-short.dat", bytes(1000)))
        self.wait_for(lambda d: self.message() == "Invalid Palette Size")
        self.assertFalse(self.element("save").is_enabled())
        self.assertEqual(self.element("loaded").text, "")

        self.choose(self.palette)
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.assertEqual(self.message(), "", "a palette that loads takes the error away")
        self.assertEqual(self.element("loaded").text, "Loaded palette: pal0-1.dat")
        for size in (1000, 1025, 0):
            with self.subTest(size=size):
                self.choose(self.write(f"pal0-{size}.dat", bytes([0xEE]) * size))
                self.wait_for(lambda d: self.message() == "Invalid Palette Size")
                self.driver.execute_script("document.getElementById('message').textContent = ''")
        self.assertTrue(self.element("save").is_enabled())
        self.assertEqual(self.element("loaded").text, "Loaded palette: pal0-1.dat")
        self.loads_and_converts(numbered_palette())

    def test_a_dropped_palette_opens(self):
        other = bytes(reversed(numbered_palette()))
        self.drop(("pal0-2.dat", other))
        self.loads_and_converts(other)

    @chromium_only(SAME_EVERYWHERE)
    def test_drops_that_load_nothing_say_why_and_keep_the_palette(self):
        self.drop(("pal0-1.dat", numbered_palette()))
        self.wait_for(lambda d: self.element("save").is_enabled())
        cases = [
            ([("a.dat", numbered_palette()), ("b.dat", numbered_palette())], False,
             "Quillfen takes one palette at a time: drop a single file."),
            ([("pal0-gone.dat", bytes(1024))], True, "Cannot Open Palette"),
            ([("pal0-long.dat", bytes(1100))], False, "Invalid Palette Size"),
        ]
        for files, unreadable, expected in cases:
            with self.subTest(expected=expected):
                self.driver.execute_script("document.getElementById('message').textContent = ''")
                self.drop(*files, unreadable=unreadable)
                self.wait_for(lambda d: self.message() == expected)
        self.loads_and_converts(numbered_palette())

    @chromium_only(SAME_EVERYWHERE)
    def test_the_palette_chosen_last_is_loaded_however_slowly_the_first_reads(self):
        first, last = bytes(reversed(numbered_palette())), numbered_palette()
        self.drop(("pal0-slow.dat", first), slow_ms=600)
        self.drop(("pal0-1.dat", last))
        self.wait_for(lambda d: self.element("loaded").text == "Loaded palette: pal0-1.dat")
        time.sleep(1)
        self.assertEqual(self.element("loaded").text, "Loaded palette: pal0-1.dat")
        self.loads_and_converts(last)

    @chromium_only(SAME_EVERYWHERE)
    def test_no_drop_while_the_name_is_asked_for(self):
        self.choose(self.palette)
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.element("save").click()
        self.drop(("pal0-2.dat", bytes(1024)))
        self.element("save-name").send_keys("pal0-sky", Keys.ENTER)
        self.assertEqual(self.downloaded("pal0-sky.dat"), sky_of(numbered_palette()))

    def test_names_that_would_not_be_saved_as_they_stand_are_refused_in_the_dialog(self):
        self.choose(self.palette)
        self.wait_for(lambda d: self.element("save").is_enabled())
        for tried, name in enumerate([
            "",
            "   ",
            "a/b",
            "a\\b",
            "../x",
            "x|y",
            'x:y*?"<>',
            "a\tb",
            "x\u202ey",  # a right-to-left override
            ".",
            "..",
            ".sky",
            "sky.",
            "sky ",
            " sky",
            "a" * 181,  # with ".dat", past 184 bytes
            "\U0001F600" * 100,
        ]):
            with self.subTest(name=name[:12], length=len(name)):
                for old in self.downloads.iterdir():
                    old.unlink()
                if tried and tried % 5 == 0:  # each try ends in a download
                    self.page_again_with_the_palette()
                if not self.dialog_open():
                    self.element("save").click()
                    self.wait_for(lambda d: self.dialog_open())
                self.assertEqual(self.element("save-error").text, "")
                self.submit_name(name)
                self.wait_for(lambda d: self.element("save-error").text == INVALID_NAME)
                self.assertTrue(self.dialog_open(), "the dialog stays, for the name to be mended")
                self.assertEqual(self.element("save-name").get_attribute("value"), name)
                self.assertEqual(self.driver.switch_to.active_element, self.element("save-name"))
                self.assertEqual(self.message(), "", "no word of a save")
                self.submit_name("pal0-mended")  # the message goes with the next try
                self.wait_for(lambda d: not self.dialog_open())
                self.assertEqual(self.downloaded("pal0-mended.dat"), sky_of(numbered_palette()))
                self.assertEqual(sorted(p.name for p in self.downloads.iterdir()), ["pal0-mended.dat"])

    @chromium_only(SAME_EVERYWHERE)
    def test_a_long_paste_harms_nothing_and_a_long_name_saves(self):
        self.choose(self.palette)
        self.wait_for(lambda d: self.element("save").is_enabled())
        self.element("save").click()
        self.submit_name("sky" * 23334)
        self.wait_for(lambda d: self.element("save-error").text == INVALID_NAME)
        self.submit_name("sky")
        self.assertEqual(self.downloaded("sky.dat"), sky_of(numbered_palette()))
        self.assertEqual(self.message(), CONVERTED)
        self.loads_and_converts(numbered_palette(), name="é" + "a" * 178)

    def test_a_name_taken_lands_as_typed_and_one_an_engine_changes_is_refused(self):
        self.choose(self.palette)
        self.wait_for(lambda d: self.element("save").is_enabled())
        downloads = 0
        for name, taken in NAME_SWEEP:
            with self.subTest(name=name[:12], length=len(name)):
                for old in self.downloads.iterdir():
                    old.unlink()
                if downloads == 5:
                    self.page_again_with_the_palette()
                    downloads = 0
                downloads += taken
                # Pressed Enter on, as a user would: a browser may hold back
                # downloads that no key or click started.
                if not self.dialog_open():
                    self.element("save").click()
                    self.wait_for(lambda d: self.dialog_open())
                self.submit_name(name)
                refused = self.driver.execute_script(
                    "const dialog = document.getElementById('save-dialog');"
                    "return dialog.open ? document.getElementById('save-error').textContent : null"
                )
                if not taken:
                    self.assertEqual(refused, INVALID_NAME)
                    continue
                self.assertIsNone(refused, "taken")
                self.wait_for(lambda d: any(download_done(self.downloads, p.name) for p in self.downloads.iterdir()), 20)
                self.assertEqual([p.name for p in self.downloads.iterdir()], [name + ".dat"])
                self.assertEqual(self.message(), CONVERTED)
        # Nor after a while: the last name was refused.
        time.sleep(0.5)
        self.assertEqual(list(self.downloads.iterdir()), [])

    def test_a_second_download_of_a_name_is_renamed_or_replaces_as_the_engine_does(self):
        # What the README says of each engine.
        if self.ENGINE == "chromium":
            # In a Chromium of its own that downloads as its preferences say:
            # the shared one downloads through DevTools, which replaces.
            own = start_chromium(self.scratch / "own-profile", self.downloads, devtools_downloads=False)
            self.addCleanup(delattr, self, "driver")
            self.addCleanup(own.quit)
            self.driver = own
            self.driver.get(PAGE.as_uri())
            self.wait_for(lambda d: d.execute_script("return 'ready' in document.documentElement.dataset"))
        self.choose(self.palette)
        self.loads_and_converts(numbered_palette())
        (self.downloads / "pal0-sky.dat").write_bytes(b"earlier")
        self.save_as("pal0-sky")
        expected = SECOND_DOWNLOAD[self.ENGINE]
        newest = self.downloads / expected[0]  # sorted, so the new one is first
        # WebKitGTK replaces the file in place, with no suffix while it
        # writes: the download is whole once it holds a palette's bytes.
        self.wait_for(lambda d: sorted(p.name for p in self.downloads.iterdir()) == expected
                      and all(download_done(self.downloads, name) for name in expected)
                      and len(newest.read_bytes()) == len(sky_of(numbered_palette())))
        self.assertEqual(newest.read_bytes(), sky_of(numbered_palette()))
        if len(expected) > 1:
            self.assertEqual((self.downloads / "pal0-sky.dat").read_bytes(), b"earlier")

    def test_with_webassembly_turned_off_the_page_says_so(self):
        # In a browser of its own, started with WebAssembly off.
        if self.ENGINE == "chromium":
            self.skipTest("Chromium has no switch that turns WebAssembly off: the case without it deletes it")
        scratch = self.scratch / "without-webassembly"
        driver = start(self.ENGINE, scratch / "profile", scratch, **WITHOUT_WEBASSEMBLY[self.ENGINE])
        try:
            driver.get(PAGE.as_uri())
            self.assertEqual(driver.execute_script("return typeof WebAssembly"), "undefined")
            WebDriverWait(driver, 10).until(lambda d: NEEDS_WEBASSEMBLY in d.find_element(By.TAG_NAME, "main").text)
            self.assertFalse(driver.find_element(By.ID, "open").is_enabled())
            self.assertFalse(driver.find_element(By.ID, "save").is_enabled())
            self.assertTrue(shown_as_error(driver, NEEDS_WEBASSEMBLY))
        finally:
            driver.quit()

    @chromium_only(CDP)
    def test_without_webassembly_or_javascript_the_page_says_so(self):
        cases = [
            # What the browser lacks, the message, and the reason in the console.
            ("no WebAssembly", "delete globalThis.WebAssembly", NEEDS_WEBASSEMBLY, None),
            (
                "WebAssembly that fails, with no policy against it",
                "WebAssembly.Module = function () { throw new WebAssembly.CompileError('out of code space') };"
                "WebAssembly.instantiate = () => Promise.reject(new WebAssembly.CompileError('out of code space'))",
                COULD_NOT_START,
                "out of code space",
            ),
            ("no JavaScript", None, NEEDS_JAVASCRIPT, None),
        ]
        for what, script, expected, in_console in cases:
            with self.subTest(what):
                self.driver.get_log("browser")  # what earlier cases left
                if script:
                    added = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
                else:
                    self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
                try:
                    self.driver.get(PAGE.as_uri())
                    self.wait_for(lambda d: expected in d.find_element(By.TAG_NAME, "main").text)
                finally:
                    if script:
                        self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", added)
                    else:
                        self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
                self.assertFalse(self.element("open").is_enabled())
                self.assertFalse(self.element("save").is_enabled())
                self.assertTrue(shown_as_error(self.driver, expected))
                if in_console:
                    self.assertIn(in_console, " ".join(entry["message"] for entry in self.driver.get_log("browser")))

    @chromium_only(CDP)
    def test_errors_and_success_differ_in_forced_colours(self):
        # The same words, as an error and as a notice: forced colours take
        # their colours away, and something else must tell them apart.
        self.driver.execute_cdp_cmd(
            "Emulation.setEmulatedMedia", {"features": [{"name": "forced-colors", "value": "active"}]}
        )
        try:
            self.choose(self.write("pal0-short.dat", bytes(10)))
            self.wait_for(lambda d: self.message() == "Invalid Palette Size")
            shots = []
            for _ in ("error", "notice"):
                self.driver.execute_script("document.getElementById('message').textContent = 'Same words'")
                shots.append(self.element("message").screenshot_as_png)
                self.choose(self.palette)
                self.wait_for(lambda d: self.message() == "" and self.element("save").is_enabled())
            self.assertNotEqual(shots[0], shots[1])
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    @chromium_only(CDP)
    def test_nothing_is_requested_from_a_network(self):
        # From the page's load on, through a conversion: only the page itself
        # and the page's own data: and blob: URLs.
        self.choose(self.palette)
        self.loads_and_converts(numbered_palette())
        requested = set()
        for entry in self.driver.get_log("performance"):
            event = json.loads(entry["message"])["message"]
            if event["method"] == "Network.requestWillBeSent":
                requested.add(event["params"]["request"]["url"].split(":", 1)[0])
        self.assertIn("file", requested, "the log shows the page's own load")
        self.assertLessEqual(requested, {"file", "data", "blob"})

        # The whole policy, hashes aside: nothing more may be let in.
        self.assertEqual(
            policy_with_hashes_aside(self.driver),
            "default-src 'none'; script-src HASH HASH 'wasm-unsafe-eval'; style-src HASH; img-src data:; "
            "form-action 'none'; base-uri 'none'",
        )

        # What a script on the page could try: the page's policy refuses each.
        server = http.server.HTTPServer(("127.0.0.1", 0), CountingHandler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            outcome = self.driver.execute_async_script(
                """
                const [url, done] = arguments;
                const image = new Image();
                const imageLoaded = new Promise((resolve) => {
                    image.onload = () => resolve('loaded');
                    image.onerror = () => resolve('refused');
                });
                image.src = url + 'image.png';
                Promise.all([
                    fetch(url + 'fetch').then(() => 'fetched', () => 'refused'),
                    imageLoaded,
                ]).then(done);
                """,
                f"http://127.0.0.1:{server.server_port}/",
            )
        finally:
            server.shutdown()
            server.server_close()
        self.assertEqual(outcome, ["refused", "refused"])
        self.assertEqual(CountingHandler.hits, 0)

class DownloadDoneTest(unittest.TestCase):
    """download_done, which the tests wait on, while the browser moves files."""

    def test_a_download_that_goes_while_it_is_looked_at_is_not_done(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="quillfen-web-"))
        self.addCleanup(shutil.rmtree, folder)
        path = folder / "pal0-sky.dat"
        listing = pathlib.Path.iterdir

        def renamed_meanwhile(self):
            # As Chromium renames its .crdownload over the name: the name is
            # briefly gone.
            names = list(listing(self))
            path.unlink(missing_ok=True)
            return iter(names)

        path.write_bytes(sky_of(numbered_palette()))
        self.assertTrue(download_done(folder, path.name))
        with unittest.mock.patch.object(pathlib.Path, "iterdir", renamed_meanwhile):
            path.write_bytes(sky_of(numbered_palette()))
            self.assertFalse(download_done(folder, path.name))


class FirefoxPageTest(PageTest):
    ENGINE = "firefox"


class WebKitPageTest(PageTest):
    ENGINE = "webkit"


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: web_page_test.py QUILLFEN_HTML [unittest options]")
    PAGE = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()

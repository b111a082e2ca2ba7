"""The three engines that the page's and the site's tests drive, each started
headless with its downloads going into a folder of the test's: Chromium
(Debian's chromium-driver, through selenium), WebKitGTK (Debian's
webkit2gtk-driver, through selenium; its MiniBrowser draws into an Xvfb
display, as it has no headless mode) and Firefox ESR (Debian packages no
geckodriver: WebDriver BiDi, which Firefox itself serves, through the small
client below, which answers the part of selenium's interface that the tests
use).
"""

import atexit
import itertools
import json
import os
import pathlib
import shutil
import subprocess

import websocket
from selenium import webdriver
from selenium.common.exceptions import JavascriptException, NoSuchElementException
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.remote.file_detector import UselessFileDetector
from selenium.webdriver.webkitgtk.options import Options as WebKitOptions
from selenium.webdriver.webkitgtk.service import Service as WebKitService

ENGINES = ("chromium", "firefox", "webkit")

# What each engine names a download while it is under way.
PARTIAL_SUFFIXES = (".crdownload", ".part", ".download", ".wkdownload")

# libwebkit2gtk-4.1-0's, in the machine's own multiarch folder.
MINIBROWSER = next(iter(sorted(pathlib.Path("/usr/lib").glob("*/webkit2gtk-4.1/MiniBrowser"))), None)


def _held_open(path):
    """Whether a process of this machine has the file open (the tests run as
    root, who may look at every process's files)."""
    target = os.path.realpath(path)
    for files in pathlib.Path("/proc").glob("[0-9]*/fd"):
        try:
            if any(os.readlink(f.path) == target for f in os.scandir(files)):
                return True
        except OSError:
            continue  # a process that ended, or one not ours to read
    return False


def download_done(downloads, name):
    """Whether the download of name is whole in the folder: there, nothing
    still under way beside it, and no process writing it. WebKitGTK writes a
    download made in the page under its own name, which is there empty before
    the bytes come. A browser may rename or remove files while this looks:
    whatever has gone is not done yet."""
    folder = pathlib.Path(downloads)
    path = folder / name

    def look():
        status = path.stat()
        return status.st_size, status.st_mtime_ns

    try:
        before = look()
        if any(p.name.endswith(PARTIAL_SUFFIXES) for p in folder.iterdir()):
            return False
        return not _held_open(path) and look() == before
    except FileNotFoundError:
        return False


# ---- Chromium ---------------------------------------------------------------


def start_chromium(profile, downloads, *flags, devtools_downloads=True):
    """Chromium downloading into downloads. With devtools_downloads, through
    DevTools' download behaviour, which replaces a file of the download's
    name; without it as its preferences say, as a user's Chromium does."""
    options = webdriver.ChromeOptions()
    for flag in (
        *flags,
        "--headless=new",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        f"--user-data-dir={profile}",
    ):
        options.add_argument(flag)
    options.add_experimental_option(
        "prefs", {"download.default_directory": str(downloads), "download.prompt_for_download": False}
    )
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    driver = webdriver.Chrome(service=ChromeService(shutil.which("chromedriver")), options=options)
    if devtools_downloads:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


# ---- WebKitGTK --------------------------------------------------------------

_display = None


def _xvfb_display():
    """One Xvfb for the whole run, on a display number it picks itself."""
    global _display
    if _display is None:
        read, write = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        os.close(write)
        with os.fdopen(read) as numbers:
            _display = ":" + numbers.readline().strip()
        atexit.register(server.kill)
    return _display


def start_webkit(profile, downloads, env=None):
    """MiniBrowser through WebKitWebDriver. WebKitGTK downloads into the
    user's downloads folder, which GLib reads from XDG_CONFIG_HOME; env adds
    to what the browser's processes get (JSC_ options reach the web
    process's JavaScript engine)."""
    profile = pathlib.Path(profile)
    config = profile / "config"
    for folder in (config, profile / "data", profile / "cache"):
        folder.mkdir(parents=True, exist_ok=True)
    (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    service = WebKitService(
        shutil.which("WebKitWebDriver"),
        env={**os.environ, "DISPLAY": _xvfb_display(), "XDG_CONFIG_HOME": str(config), "HOME": str(profile),
             "XDG_DATA_HOME": str(profile / "data"), "XDG_CACHE_HOME": str(profile / "cache"), **(env or {})},
    )
    service.start()
    options = WebKitOptions()
    options.binary_location = str(MINIBROWSER)
    options.add_argument("--automation")
    try:
        driver = webdriver.Remote(command_executor=service.service_url, options=options)
    except Exception:
        service.stop()
        raise
    # The driver runs here: a file's path is handed to it as it stands.
    driver.file_detector = UselessFileDetector()
    quit = driver.quit

    def quit_and_stop():
        try:
            quit()
        finally:
            service.stop()

    driver.quit = quit_and_stop
    return driver


def new_webkit_window(driver):
    """Puts the driver in a new window of MiniBrowser and closes the old one.
    MiniBrowser lists each download in a bar above the page, which stays
    until its window closes: every download takes 50 pixels from the page's
    view, until the view is a pixel high and a click's press and release land
    on two layouts. A new window has the whole view."""
    old = driver.current_window_handle
    driver.switch_to.new_window("window")
    new = driver.current_window_handle
    driver.switch_to.window(old)
    driver.close()
    driver.switch_to.window(new)


# ---- Firefox, over WebDriver BiDi ---------------------------------------------

FIREFOX_PREFS = {
    "browser.download.folderList": 2,
    "browser.download.useDownloadDir": True,
    "browser.download.always_ask_before_handling_new_types": False,
    "browser.download.start_downloads_in_tmp_dir": False,
    "browser.download.alwaysOpenPanel": False,
    "browser.download.panel.shown": True,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "extensions.update.enabled": False,
    "remote.prefs.recommended": True,
}


def start_firefox(profile, downloads, prefs=None):
    profile = pathlib.Path(profile)
    profile.mkdir(parents=True, exist_ok=True)
    every = {**FIREFOX_PREFS, "browser.download.dir": str(downloads), **(prefs or {})}
    (profile / "user.js").write_text("".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n"
                                             for k, v in every.items()))
    return Firefox(profile)


class Element:
    def __init__(self, driver, shared_id):
        self.driver = driver
        self.shared_id = shared_id

    def __eq__(self, other):
        return isinstance(other, Element) and other.shared_id == self.shared_id

    def __repr__(self):
        return f"<Element {self.shared_id}>"

    def _call(self, body, *args):
        return self.driver.execute_script(body, self, *args)

    @property
    def text(self):
        return self._call("return arguments[0].innerText.replace(/^\\s+|\\s+$/g, '')")

    def get_attribute(self, name):
        return self._call("const e = arguments[0]; return arguments[1] in e ? e[arguments[1]] : e.getAttribute("
                          "arguments[1])", name)

    def is_enabled(self):
        return self._call("return !arguments[0].disabled")

    def is_displayed(self):
        return self._call("return arguments[0].checkVisibility()")

    def click(self):
        self._call("arguments[0].scrollIntoView({ block: 'center' })")
        self.driver.perform([{"type": "pointer", "id": "mouse", "actions": [
            {"type": "pointerMove", "x": 0, "y": 0, "origin": {"type": "element", "element": self._reference()}},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerUp", "button": 0},
        ]}])

    def _reference(self):
        return {"sharedId": self.shared_id}

    def send_keys(self, *texts):
        if self._call("return arguments[0].type") == "file":
            self.driver.command("input.setFiles", {"context": self.driver.context, "element": self._reference(),
                                                   "files": [str(t) for t in texts]})
            return
        if not self._call("return document.activeElement === arguments[0]"):
            self._call("arguments[0].focus()")
        self.driver.type_keys("".join(texts))


class _SwitchTo:
    def __init__(self, driver):
        self.driver = driver

    @property
    def active_element(self):
        return self.driver.execute_script("return document.activeElement")


class Firefox:
    """Firefox ESR, headless, with a session of WebDriver BiDi on the port
    that it reports, and one tab."""

    MODIFIERS = {Keys.CONTROL, Keys.SHIFT, Keys.ALT, Keys.META}

    def __init__(self, profile):
        self.process = subprocess.Popen(
            ["firefox-esr", "-headless", "-no-remote", "-profile", str(profile), "--remote-debugging-port", "0",
             "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env={**os.environ, "MOZ_CRASHREPORTER_DISABLE": "1"},
        )
        self.ids = itertools.count(1)
        try:
            for line in self.process.stderr:
                if line.startswith("WebDriver BiDi listening on "):
                    url = line.split()[-1]
                    break
            else:
                raise RuntimeError("Firefox ended before it offered WebDriver BiDi")
            # The rest of its output is not read: it goes on being drained.
            subprocess.Popen(["cat"], stdin=self.process.stderr, stdout=subprocess.DEVNULL)
            self.socket = websocket.create_connection(url + "/session", timeout=60, suppress_origin=True)
            self.command("session.new", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": True}}})
            tree = self.command("browsingContext.getTree", {})
            self.context = tree["contexts"][0]["context"]
        except Exception:
            self.process.kill()
            raise
        self.switch_to = _SwitchTo(self)

    def command(self, method, params):
        number = next(self.ids)
        self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
        while True:
            answer = json.loads(self.socket.recv())
            if answer.get("id") != number:
                continue  # an event
            if answer.get("type") == "error":
                raise JavascriptException(f"{method}: {answer['error']}: {answer.get('message')}")
            return answer["result"]

    def quit(self):
        try:
            self.command("browser.close", {})
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    # ---- navigation and scripts

    def get(self, url):
        self.command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    @property
    def title(self):
        return self.execute_script("return document.title")

    def _serialize(self, value):
        if isinstance(value, Element):
            return value._reference()
        if value is None:
            return {"type": "null"}
        if isinstance(value, bool):
            return {"type": "boolean", "value": value}
        if isinstance(value, (int, float)):
            return {"type": "number", "value": value}
        if isinstance(value, (str, pathlib.PurePath)):
            return {"type": "string", "value": str(value)}
        if isinstance(value, (list, tuple)):
            return {"type": "array", "value": [self._serialize(v) for v in value]}
        if isinstance(value, dict):
            return {"type": "object", "value": [[k, self._serialize(v)] for k, v in value.items()]}
        raise TypeError(f"cannot hand {type(value)} to the page")

    def _deserialize(self, remote):
        kind = remote["type"]
        if kind in ("undefined", "null"):
            return None
        if kind in ("string", "boolean"):
            return remote["value"]
        if kind == "number":
            value = remote["value"]
            return value if not isinstance(value, str) else float(value.replace("Infinity", "inf"))
        if kind in ("array", "set", "nodelist", "htmlcollection"):
            return [self._deserialize(v) for v in remote.get("value", [])]
        if kind in ("object", "map"):
            return {k if isinstance(k, str) else self._deserialize(k): self._deserialize(v)
                    for k, v in remote.get("value", [])}
        if kind == "node":
            return Element(self, remote["sharedId"])
        if kind == "window":
            return None
        return remote.get("value")

    def _call(self, declaration, args):
        result = self.command("script.callFunction", {
            "functionDeclaration": declaration,
            "target": {"context": self.context},
            "arguments": [self._serialize(a) for a in args],
            "awaitPromise": True,
            "resultOwnership": "none",
            "serializationOptions": {"maxObjectDepth": 20, "maxDomDepth": 0},
        })
        if result["type"] == "exception":
            details = result["exceptionDetails"]
            raise JavascriptException(details.get("text") or json.dumps(details))
        return self._deserialize(result["result"])

    def execute_script(self, body, *args):
        return self._call(f"function () {{ {body}\n}}", args)

    def execute_async_script(self, body, *args):
        return self._call(
            "function (...args) { return new Promise((done) => { (function () { " + body
            + "\n}).apply(this, [...args, done]); }); }",
            args,
        )

    def find_element(self, by, value):
        if by != By.ID:
            if by != By.TAG_NAME:
                raise NotImplementedError(by)
            found = self.execute_script("return document.getElementsByTagName(arguments[0])[0] || null", value)
        else:
            found = self.execute_script("return document.getElementById(arguments[0])", value)
        if found is None:
            raise NoSuchElementException(f"{by} {value}")
        return found

    def find_elements(self, by, value):
        try:
            return [self.find_element(by, value)]
        except NoSuchElementException:
            return []

    # ---- input

    def perform(self, actions):
        self.command("input.performActions", {"context": self.context, "actions": actions})
        self.command("input.releaseActions", {"context": self.context})

    def type_keys(self, text):
        """Types text as selenium's send_keys does: a modifier is held down
        until the end."""
        held, actions = [], []
        for key in text:
            if key in self.MODIFIERS:
                held.append(key)
                actions.append({"type": "keyDown", "value": key})
            else:
                actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        actions += [{"type": "keyUp", "value": key} for key in reversed(held)]
        self.perform([{"type": "key", "id": "keyboard", "actions": actions}])


def start(engine, profile, downloads, **options):
    """The engine's driver; options: flags (Chromium's), prefs (Firefox's),
    env (WebKit's)."""
    if engine == "chromium":
        return start_chromium(profile, downloads, *options.get("flags", ()))
    if engine == "firefox":
        return start_firefox(profile, downloads, options.get("prefs"))
    if engine == "webkit":
        return start_webkit(profile, downloads, options.get("env"))
    raise ValueError(engine)


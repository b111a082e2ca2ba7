#!/usr/bin/python3
"""Times the site against the bare page (bare.html), each served from
127.0.0.1 by the same little static host, in headless Chromium, taking
turns: the time to ready (the "quillfen-ready" mark) on a first visit, with
the origin's storage and the browser's cache cleared, and on a later visit,
each from its service worker's copy (the bare page's is the least worker
that keeps a page for offline: it caches the page and answers from there); and a save into a chosen folder (the private file system's, as in
tests/web_site_test.py) against the bare calls of the same write:
getFileHandle, createWritable, write of 1024 bytes, close.

    site_bench.py SITE [RUNS]
"""

import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests"))
from web_page_test import numbered_palette, start_chromium  # noqa: E402
from web_site_test import STAND_INS, Host  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

# The bare page served as the site is: with a service worker that keeps it.
BARE_WORKER = """
self.addEventListener('install', (event) => {
    self.skipWaiting();
    event.waitUntil(caches.open('bare').then((cache) => cache.add('./')));
});
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) =>
    event.respondWith(caches.match(event.request).then((kept) => kept || fetch(event.request))));
"""
BARE_REGISTRATION = "<script>navigator.serviceWorker.register('sw.js');</script>\n</body>"

READY = "const marks = performance.getEntriesByName('quillfen-ready'); return marks.length ? marks[0].startTime : null"

# One save through the page: the name given, Save, until "Converted!".
PAGE_SAVE = """
const done = arguments[0];
const message = document.getElementById('message');
message.textContent = '';
const converted = new Promise((resolve) => {
    new MutationObserver(() => {
        if (message.textContent.startsWith('Converted'))
            resolve(performance.now());
    }).observe(message, { childList: true, characterData: true, subtree: true });
});
document.getElementById('save').click();
document.getElementById('save-name').value = 'pal0-sky';
const start = performance.now();
document.getElementById('save-form').requestSubmit();
converted.then((end) => done(end - start));
"""

# The same write, bare, into the same folder.
BARE_SAVE = """
const done = arguments[0];
const bytes = new Uint8Array(1024).fill(7);
const start = performance.now();
(async () => {
    const file = await game.getFileHandle('bare.dat', { create: true });
    const writable = await file.createWritable();
    await writable.write(bytes);
    await writable.close();
})().then(() => done(performance.now() - start));
"""


def main():
    site = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    with tempfile.TemporaryDirectory(prefix="quillfen-site-bench-") as scratch:
        scratch = pathlib.Path(scratch)
        bare = scratch / "bare"
        bare.mkdir()
        page = (pathlib.Path(__file__).resolve().parent / "bare.html").read_text()
        (bare / "index.html").write_text(page.replace("</body>", BARE_REGISTRATION, 1))
        (bare / "sw.js").write_text(BARE_WORKER)
        hosts = {"site": Host(site), "bare": Host(bare)}
        driver = start_chromium(scratch / "profile", scratch)
        times = {what: {"site": [], "bare": []} for what in ("first visit", "later visit")}
        saves = {"site": [], "bare": []}

        def ready(name):
            driver.get(hosts[name].url)
            return WebDriverWait(driver, 15).until(lambda d: d.execute_script(READY))

        try:
            for run in range(runs + 1):
                for name in ("site", "bare"):
                    driver.execute_cdp_cmd("Network.clearBrowserCache", {})
                    driver.execute_cdp_cmd(
                        "Storage.clearDataForOrigin", {"origin": hosts[name].url.rstrip("/"), "storageTypes": "all"}
                    )
                    first = ready(name)
                    # until the service worker has the page
                    driver.execute_async_script("navigator.serviceWorker.ready.then(() => arguments[0]())")
                    WebDriverWait(driver, 15).until(
                        lambda d: d.execute_script("return !!navigator.serviceWorker.controller")
                    )
                    later = ready(name)
                    if run > 0:  # the first of each warms the browser up
                        times["first visit"][name].append(first)
                        times["later visit"][name].append(later)

            # The saves: one page, one folder, in turns.
            ready("site")
            driver.execute_async_script(STAND_INS, list(numbered_palette()), None, False)
            driver.find_element("id", "open").click()
            WebDriverWait(driver, 15).until(lambda d: d.find_element("id", "save").is_enabled())
            driver.find_element("id", "save").click()
            driver.find_element("id", "choose-folder").click()
            WebDriverWait(driver, 15).until(lambda d: "game" in d.find_element("id", "save-where").text)
            driver.find_element("id", "save-cancel").click()
            for run in range(4 * runs + 1):
                site_save = driver.execute_async_script(PAGE_SAVE)
                bare_save = driver.execute_async_script(BARE_SAVE)
                if run > 0:
                    saves["site"].append(site_save)
                    saves["bare"].append(bare_save)
        finally:
            driver.quit()
            for host in hosts.values():
                host.stop()

    print(f"{runs} visits of each page and {4 * runs} saves of each, in turns; medians")
    print(f"{'':28} {'site':>9} {'bare':>9} {'ratio':>6}")
    for what, pair in times.items():
        ours, floor = statistics.median(pair["site"]), statistics.median(pair["bare"])
        print(f"{'ready, ' + what:28} {ours:6.1f} ms {floor:6.1f} ms {ours / floor:6.2f}")
    ours, floor = statistics.median(saves["site"]), statistics.median(saves["bare"])
    print(f"{'save into a chosen folder':28} {ours:6.2f} ms {floor:6.2f} ms {ours / floor:6.2f}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Times Quillfen.html against a bare page (bare.html) in headless Chromium,
taking turns: from the start of the page's load to ready (the page's
"quillfen-ready" mark: for Quillfen.html, once its WebAssembly core is
compiled and running), and a conversion, from a dropped palette to the
download of its sky palette. With ENGINE firefox or webkit, the time to
ready alone, in Firefox ESR or WebKitGTK (the tests' browsers,
tests/web_browsers.py), against the bare page in the same engine.

    page_bench.py QUILLFEN_HTML [RUNS [ENGINE]]
"""

import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests"))
from web_browsers import start  # noqa: E402
from web_page_test import numbered_palette  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

# The page's ready mark, in ms from the start of its load; null until then.
READY = "const marks = performance.getEntriesByName('quillfen-ready'); return marks.length ? marks[0].startTime : null"

# Drops a palette on the page and answers the time until the download was
# started, which both pages follow at once with a message.
CONVERT = """
const [bytes, isQuillfen, done] = arguments;
const message = document.getElementById('message');
const converted = new Promise((resolve) => {
    new MutationObserver(() => {
        if (/^(Converted|done)/.test(message.textContent))
            resolve(performance.now());
    }).observe(message, { childList: true, characterData: true, subtree: true });
});
const transfer = new DataTransfer();
transfer.items.add(new File([new Uint8Array(bytes)], 'pal0-1.dat'));
const start = performance.now();
document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
if (isQuillfen) {
    const save = document.getElementById('save');
    new MutationObserver((_, observer) => {
        if (save.disabled)
            return;
        observer.disconnect();
        save.click();
        document.getElementById('save-name').value = 'pal0-sky';
        document.getElementById('save-form').requestSubmit();
    }).observe(save, { attributes: true });
}
converted.then((end) => done(end - start));
"""


def main():
    page = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 31
    engine = sys.argv[3] if len(sys.argv) > 3 else "chromium"
    # Elsewhere the conversions' downloads would land, each in a bar of
    # WebKitGTK's window, taking room from the page.
    measured = ("ready", "convert") if engine == "chromium" else ("ready",)
    bare = pathlib.Path(__file__).resolve().parent / "bare.html"
    palette = list(numbered_palette())
    with tempfile.TemporaryDirectory(prefix="quillfen-bench-") as scratch:
        # Firefox rounds performance.now() to the millisecond unless told not to.
        driver = start(engine, pathlib.Path(scratch) / "profile", pathlib.Path(scratch),
                       prefs={"privacy.reduceTimerPrecision": False})
        if engine == "chromium":
            driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "deny"})
        times = {name: {what: [] for what in measured} for name in ("quillfen", "bare")}
        try:
            for run in range(runs + 1):
                for name, path in (("quillfen", page), ("bare", bare)):
                    driver.get(path.as_uri())
                    took = {"ready": WebDriverWait(driver, 10).until(lambda d: d.execute_script(READY))}
                    if "convert" in measured:
                        took["convert"] = driver.execute_async_script(CONVERT, palette, name == "quillfen")
                    if run > 0:  # the first of each warms the browser up
                        for what in measured:
                            times[name][what].append(took[what])
        finally:
            driver.quit()

    print(f"Quillfen.html: {page.stat().st_size} bytes; {engine}; {runs} loads of each page, in turns; medians")
    print(f"{'':10} {'Quillfen.html':>14} {'bare page':>10} {'ratio':>6}")
    for what in measured:
        ours = statistics.median(times["quillfen"][what])
        floor = statistics.median(times["bare"][what])
        print(f"{what:10} {ours:11.1f} ms {floor:7.1f} ms {ours / floor:6.2f}")
    if engine == "webkit":
        # WebKit gives whole milliseconds, which make the medians coarse; the
        # means, of loads that spread over several, are finer.
        ours, floor = (statistics.mean(times[name]["ready"]) for name in ("quillfen", "bare"))
        print(f"{'ready mean':10} {ours:11.1f} ms {floor:7.1f} ms {ours / floor:6.2f}")


if __name__ == "__main__":
    main()

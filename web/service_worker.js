(function () {
    'use strict';
    // The site's service worker: it keeps every file of the site, so that the
    // site works offline after the first visit. make_site.mjs writes in each
    // file's SHA-256 and a version made from the files and this script, so a
    // new version of the site is a new service worker: the browser compares
    // this script with the host's at each visit, installs a changed one,
    // which takes over at once, and the next visit shows the new version.
    //
    // All of it is one call, with nothing before it: a copy of this script
    // cut short anywhere before its end does not parse, and the browser then
    // keeps the worker it has.
    const VERSION = '@VERSION@';
    // Each file as [site path, integrity]: './' is the start address, the
    // page itself on any static host.
    const FILES = @FILES@;

    // Named for Quillfen, the version and the registration's scope, so that
    // other apps of the origin and copies of Quillfen at other paths keep
    // their caches: this worker touches no cache but those named for its scope.
    const scope = self.registration.scope;
    const CACHE = `quillfen ${VERSION} ${scope}`;
    const isOfThisScope = (name) => /^quillfen [0-9a-f]{16} /.test(name) && name.slice(26) === scope;

    // From the host, past the HTTP cache, which may hold another version. The
    // browser refuses a body that is not the one this build was made with,
    // one cut short included, and the fetch then fails.
    async function fetchChecked([path, integrity]) {
        const response = await fetch(new Request(path, { cache: 'reload', integrity }));
        if (!response.ok)
            throw new Error(`${path}: HTTP ${response.status}`);
        return response;
    }

    // Everything is fetched and checked before the cache is made, so a failed
    // install leaves no cache; the browser tries again at a later visit and
    // the version installed before stays in use meanwhile.
    self.addEventListener('install', (event) => {
        event.waitUntil(
            (async () => {
                const responses = await Promise.all(FILES.map(fetchChecked));
                try {
                    const cache = await caches.open(CACHE);
                    await Promise.all(FILES.map(([path], i) => cache.put(path, responses[i])));
                } catch (error) {
                    await caches.delete(CACHE);
                    throw error;
                }
                await self.skipWaiting();
            })()
        );
    });

    self.addEventListener('activate', (event) => {
        event.waitUntil(
            (async () => {
                for (const name of await caches.keys()) {
                    if (name !== CACHE && isOfThisScope(name))
                        await caches.delete(name);
                }
                await self.clients.claim();
            })()
        );
    });

    // What the browser dropped of the copy, an entry or the whole cache, is
    // fetched again, checked as at the install. Offline, or where the host
    // has another version, it stays missing until a later visit.
    async function putBackWhatIsMissing() {
        const cache = await caches.open(CACHE);
        const kept = new Set((await cache.keys()).map((request) => request.url));
        for (const file of FILES) {
            if (kept.has(new URL(file[0], self.location.href).href))
                continue;
            try {
                await cache.put(file[0], await fetchChecked(file));
            } catch (error) {
                // Tried again at the next visit.
            }
        }
    }

    // The page asks whether it has Quillfen's worker, which keeps the site.
    self.addEventListener('message', (event) => {
        if (event.data === 'quillfen?' && event.ports[0])
            event.ports[0].postMessage('quillfen');
    });

    // The site's own files from the cache; nothing else is asked for.
    self.addEventListener('fetch', (event) => {
        const request = event.request;
        const url = new URL(request.url);
        if (request.method !== 'GET' || url.origin !== self.location.origin)
            return;
        // A launch may add a query to the start address.
        const navigation = request.mode === 'navigate';
        event.respondWith(
            caches.match(request, { cacheName: CACHE, ignoreSearch: navigation }).then((kept) => kept || fetch(request))
        );
        if (navigation)
            event.waitUntil(putBackWhatIsMissing());
    });
}());

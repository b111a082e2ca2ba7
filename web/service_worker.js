'use strict';
// The site's service worker: it keeps every file of the site, so that the
// site works offline after the first visit. make_site.mjs writes in the
// files and a cache name made from their contents, so a new version of the
// site is a new service worker: the browser compares this script with the
// host's at each visit, installs a changed one, which takes over at once,
// and the next visit shows the new version.
const CACHE = '@CACHE@';
const FILES = @FILES@;

self.addEventListener('install', (event) => {
    event.waitUntil(
        (async () => {
            const cache = await caches.open(CACHE);
            // From the host, past the HTTP cache, which may hold the old version.
            await cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' })));
            await self.skipWaiting();
        })()
    );
});

self.addEventListener('activate', (event) => {
    event.waitUntil(
        (async () => {
            for (const name of await caches.keys()) {
                if (name !== CACHE)
                    await caches.delete(name);
            }
            await self.clients.claim();
        })()
    );
});

// The site's own files from the cache; nothing else is asked for.
self.addEventListener('fetch', (event) => {
    const request = event.request;
    const url = new URL(request.url);
    if (request.method !== 'GET' || url.origin !== self.location.origin)
        return;
    // A launch may add a query to the start address. The query is ignored
    // only where there is one, since a match that ignores it costs more; one
    // call, with the cache named, rather than an open and a match.
    const ignoreSearch = request.mode === 'navigate' && url.search !== '';
    event.respondWith(
        caches.match(request, { cacheName: CACHE, ignoreSearch }).then((kept) => kept || fetch(request))
    );
});

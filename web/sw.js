// The page's offline copy. It keeps this build's own files and nothing else: the program's
// three files under their content hash (the page asks for NAME?h=HASH), and the page, its
// manifest and icons. The page comes from the network when there is one, so a new build is
// seen on the next visit; its files then have new hashes and are fetched once and kept, and
// the copies of older builds are deleted. Any other request (the matchmaking service, other
// sites) is left to the network untouched.
'use strict';
const BUILD = '@BUILD@';
const PROGRAM = @PROGRAM_FILES@;
const PAGE = @PAGE_FILES@;
const PAGE_CACHE = 'tankbattle-page-' + BUILD;
// Content-addressed, so one cache serves every build; the page itself puts the program there
// on a first visit (it has just fetched it), so nothing is downloaded twice.
const PROGRAM_CACHE = 'tankbattle-program';

const scope = new URL(self.registration.scope);
const programUrls = Object.entries(PROGRAM).map(([name, f]) => new URL(name + '?h=' + f.hash, scope).href);
const pageUrls = PAGE.map((name) => new URL(name, scope).href).concat([scope.href]);

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const page = await caches.open(PAGE_CACHE);
    await page.addAll(pageUrls.map((u) => new Request(u, { cache: 'no-cache' })));
    const program = await caches.open(PROGRAM_CACHE);
    for (const u of programUrls) if (!(await program.match(u))) await program.add(u);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('tankbattle-page-') && name !== PAGE_CACHE) await caches.delete(name);
    const program = await caches.open(PROGRAM_CACHE);
    for (const req of await program.keys()) if (!programUrls.includes(req.url)) await program.delete(req);
    await self.clients.claim();
  })());
});

// The page without its query (its arguments) is one file.
function pageKey(url) {
  const u = new URL(url);
  if (u.origin !== scope.origin || !u.pathname.startsWith(scope.pathname)) return null;
  const bare = u.origin + u.pathname;
  return pageUrls.includes(bare) ? bare : null;
}

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET') return;
  if (programUrls.includes(req.url)) {
    // Content-addressed: what is kept under this address is what the server has.
    event.respondWith((async () => {
      const cache = await caches.open(PROGRAM_CACHE);
      const kept = await cache.match(req.url);
      if (kept) return kept;
      const res = await fetch(req);
      if (res.ok) await cache.put(req.url, res.clone());
      return res;
    })());
    return;
  }
  const key = pageKey(req.url);
  if (!key) return;
  event.respondWith((async () => {
    const cache = await caches.open(PAGE_CACHE);
    try {
      const res = await fetch(req, { cache: 'no-cache' });
      if (res.ok) await cache.put(key, res.clone());
      return res;
    } catch (e) {
      const kept = await cache.match(key);
      if (kept) return kept;
      throw e;
    }
  })());
});

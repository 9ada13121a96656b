// The page's files, kept for use offline (the build puts kVersion and
// kFiles, each file's SHA-256, in front of this). One cache a version:
// a version is kept only once every file of it has come in and matches its
// hash, so a visit never mixes one build's files with another's; the page
// asks a new version to take over (page.js), and the old one goes then.
'use strict';

const kCache = `quaffmeter-${kVersion}`;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

async function keepAll() {
  const cache = await caches.open(kCache);
  for (const [name, hash] of Object.entries(kFiles)) {
    const response = await fetch(name, { cache: 'reload' });
    if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
    const bytes = await response.clone().arrayBuffer();
    const got = hex(await crypto.subtle.digest('SHA-256', bytes));
    // A folder caught half-way through being replaced by another build.
    if (got !== hash) throw new Error(`${name} is not the file of this version`);
    if (name === 'index.html') await cache.put('./', response.clone());
    await cache.put(name, response);
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil(keepAll().catch(async (error) => {
    await caches.delete(kCache);
    throw error;
  }));
});

self.addEventListener('message', (event) => {
  if (event.data === 'take over') self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('quaffmeter-') && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    const kept = await cache.match(request, { ignoreSearch: true }) ||
      (request.mode === 'navigate' ? await cache.match('./') : undefined);
    return kept || fetch(request);
  })());
});

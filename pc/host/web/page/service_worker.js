// The page's files, kept for use offline (the build puts kVersion and
// kFiles, each file's SHA-256, in front of this). One cache a version:
// a version is kept only once every file of it has come in and matches its
// hash, so a visit never mixes one build's files with another's; the page
// asks a new version to take over (page.js). The tabs open at that moment
// go on with the version they began with (a tab that was typed in keeps
// running until it is next opened), so an older version's cache goes only
// once no tab of it is left. Only the listed files are answered; anything
// else in the folder (another page, a missing file) goes to the network.
'use strict';

const kCache = `quaffmeter-${kVersion}`;
// Which version each open tab runs, kept in a cache of its own, since the
// worker may be stopped and started again between two of a tab's fetches.
const kTabsCache = 'quaffmeter-tabs';
const kTabsKey = 'tabs.json';
let tabs = null;  // { active: cache name, of: { client id: cache name } }

// The worker's own folder, wherever the page is served from.
const kFolder = new URL('./', location.href).pathname;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

// The listed name of a URL of this folder ('' is the folder itself, that
// is index.html), or null for anything the page does not list.
function listedName(url) {
  if (url.origin !== location.origin || !url.pathname.startsWith(kFolder)) return null;
  let name;
  try {
    name = decodeURIComponent(url.pathname.slice(kFolder.length));
  } catch (e) {
    return null;
  }
  if (name === '') name = 'index.html';
  return Object.prototype.hasOwnProperty.call(kFiles, name) ? name : null;
}

async function readTabs() {
  if (!tabs) {
    const kept = await (await caches.open(kTabsCache)).match(kTabsKey);
    tabs = kept ? await kept.json() : { active: '', of: {} };
  }
  return tabs;
}

async function writeTabs() {
  const body = JSON.stringify(tabs);
  await (await caches.open(kTabsCache)).put(kTabsKey,
    new Response(body, { headers: { 'Content-Type': 'application/json' } }));
}

// The tabs that are gone are forgotten, and every cache no tab runs.
async function forgetClosedTabs() {
  const t = await readTabs();
  const open = new Set((await self.clients.matchAll({ type: 'window' })).map((c) => c.id));
  for (const id of Object.keys(t.of)) if (!open.has(id)) delete t.of[id];
  await writeTabs();
  const used = new Set([kCache, kTabsCache, ...Object.values(t.of)]);
  for (const name of await caches.keys()) {
    if (name.startsWith('quaffmeter-') && !used.has(name)) await caches.delete(name);
  }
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
    // Every tab open now began with the version before this one, or with
    // one it already kept to.
    const t = await readTabs();
    const before = t.active;
    for (const client of await self.clients.matchAll({ type: 'window' })) {
      if (!t.of[client.id] && before && before !== kCache) t.of[client.id] = before;
    }
    t.active = kCache;
    await forgetClosedTabs();
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const name = listedName(new URL(request.url));
  if (name === null) return;
  event.respondWith((async () => {
    // A tab from before the last take-over fetches from its own version.
    const t = await readTabs();
    const own = request.mode !== 'navigate' && t.of[event.clientId];
    const kept = (own && await (await caches.open(own)).match(name)) ||
      await (await caches.open(kCache)).match(name);
    return kept || fetch(request);
  })());
  // A page opening is a moment to let go of versions no tab runs.
  if (request.mode === 'navigate') event.waitUntil(forgetClosedTabs());
});

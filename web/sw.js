// The page's service worker: it keeps one whole build of the game's own files in a cache named
// by the build, and serves the game from it, so that the page plays without the network and never
// mixes files of two builds. A new build's worker fills its own cache first (every file checked
// against the build's hashes) and takes over when the page says it has all it needs; the old cache
// then goes. Anything but the files listed below goes to the network as if there were no worker.
'use strict';

// Each file of the build with the SHA-256 of its bytes, and the build's name made from them; the
// build writes both in.
const FILES = {};
const BUILD = 'unbuilt';
const CACHE = 'coilrun-' + BUILD;

async function sha256(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

// This build's copy of name from the network, or an error: a host half way through putting up
// another build must not leave a mix in the cache.
async function fetchChecked(name) {
  const response = await fetch(name, { cache: 'no-cache' });
  if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
  if ((await sha256(await response.clone().arrayBuffer())) !== FILES[name]) {
    throw new Error(`${name} is not this build's`);
  }
  return response;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    try {
      for (const name of Object.keys(FILES)) await cache.put(name, await fetchChecked(name));
    } catch (error) {
      await caches.delete(CACHE);
      throw error;
    }
  })());
});

// The page asks for this once the game has every file it needs: until then an older worker
// keeps serving it the older build whole.
self.addEventListener('message', (event) => {
  if (event.data === 'take over') self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('coilrun-') && name !== CACHE) await caches.delete(name);
    }
  })());
});

// The page comes from the cache at once, online or not, so that a visit without the network is
// as quick as one with it; behind it the page is revalidated (a 304 when nothing changed). A new
// build is found by the browser's own check of sw.js at each visit, which names every file. (A
// second update asked for here, beside the browser's, can hold the new worker back for half a
// minute.)
async function page(event) {
  const kept = await (await caches.open(CACHE)).match('index.html');
  const revalidation = fetchChecked('index.html').catch(() => {});
  if (!kept) return revalidation.then((fresh) => fresh ?? fetch(event.request));
  event.waitUntil(revalidation);
  return kept;
}

async function file(name, request) {
  const kept = await (await caches.open(CACHE)).match(name);
  return kept ?? fetch(request);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  if (!(name in FILES)) return;
  event.respondWith(name === 'index.html' ? page(event) : file(name, request));
});

// Keeps the page /copy/ when installed, and answers a navigation to it from that cache first;
// every other request goes to the network.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open('kept-notes').then((cache) => cache.add('/copy/'))
      .then(() => self.skipWaiting()));
});
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  if (event.request.mode !== 'navigate' || new URL(event.request.url).pathname !== '/copy/') return;
  event.respondWith(caches.match('/copy/').then((kept) => kept || fetch(event.request)));
});

// Keeps the page in a cache when installed, and answers its navigations from that cache first.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open('field-notes').then((cache) => cache.add('/sw/')).then(() => self.skipWaiting()));
});
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  if (event.request.mode !== 'navigate') return;
  event.respondWith(caches.match('/sw/').then((kept) => kept || fetch(event.request)));
});

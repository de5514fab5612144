// The loopback harness of the self-test page: an HTTP server at 127.0.0.1:8899 (the address is
// fixed by the page) that records the page's beacon and its report, and a server of its own on a
// free loopback port that serves the page to a browser.

import fs from 'node:fs';
import http from 'node:http';

export const HARNESS_PORT = 8899;

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server.address().port));
  });
}

// Records every POST to /beacon and /report with its body. The page posts across origins with a
// plain-text body, so the answer allows any origin; nothing else is answered but 404.
export async function startHarness() {
  const beacons = [];
  const reports = [];
  const waiters = [];
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      response.setHeader('Access-Control-Allow-Origin', '*');
      const known = request.method === 'POST' &&
                    (request.url === '/beacon' || request.url === '/report');
      response.statusCode = known ? 204 : 404;
      response.end();
      if (!known) return;
      (request.url === '/beacon' ? beacons : reports).push(body);
      for (const wake of waiters.splice(0)) wake();
    });
  });
  await listen(server, HARNESS_PORT);

  // Resolves when `ready()` holds, rejects with `what` after `ms`.
  function waitFor(ready, ms, what) {
    return new Promise((resolve, reject) => {
      const check = () => {
        if (ready()) {
          clearTimeout(timer);
          resolve();
        } else {
          waiters.push(check);
        }
      };
      const timer = setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms);
      check();
    });
  }
  return {
    beacons,
    reports,
    waitForReport: (ms) => waitFor(() => reports.length > 0, ms, 'report at the harness'),
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// Serves `file` as "/probe.html" (and nothing else) on a free loopback port; gives its URL.
export async function servePage(file) {
  const page = fs.readFileSync(file);
  const server = http.createServer((request, response) => {
    if (request.method === 'GET' && request.url === '/probe.html') {
      response.setHeader('Content-Type', 'text/html; charset=utf-8');
      response.end(page);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  const port = await listen(server, 0);
  return {
    url: `http://127.0.0.1:${port}/probe.html`,
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

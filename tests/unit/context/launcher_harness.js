// Runs the launcher's inline script (taken from the page given as the one argument) in a fresh
// JavaScript context under the frozen object prototype, with a stand-in document, bridge, fetch,
// clock and location, through each scenario of its state table. Prints "ok <scenario>" for each
// scenario that held and "FAIL <scenario>: <why>" for one that did not; exits with 1 on a failure.
'use strict';

const fs = require('fs');
const vm = require('vm');

const page = fs.readFileSync(process.argv[2], 'utf8');
const script = page.slice(page.indexOf('<script>') + '<script>'.length, page.indexOf('</script>'));

const OFFLINE = (host) =>
  `VORLAN could not reach ${host}. Check the connection and try again, or open the copy of ` +
  'VORLAN already on this device — work you record offline is kept and sent when the ' +
  'connection returns.';

// Lets every settled promise run its reactions.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// One launcher page: `serverUrl` is what server_url gives (a text, or {reject: value}), or
// undefined for a page without the bridge; `answer(url)` says how each fetch ends: 'answer',
// 'fail' or 'hang' (until aborted).
function launch({serverUrl, answer}) {
  const element = (hidden = false) => ({
    hidden,
    textContent: '',
    listeners: {},
    addEventListener(type, listener) {
      this.listeners[type] = listener;
    },
  });
  const elements = {
    connecting: element(),
    'connecting-text': element(),
    offline: element(true),
    'offline-text': element(),
    retry: element(),
    'open-anyway': element(),
  };
  const actions = element();

  const page = {elements, actions, invoked: [], fetched: [], replaced: [], timers: new Map(), now: 0};
  let nextTimer = 1;

  const sandbox = {
    document: {
      getElementById: (id) => elements[id] || null,
      querySelector: (selector) => (selector === '.actions' ? actions : null),
    },
    location: {replace: (url) => page.replaced.push(String(url))},
    setTimeout: (callback, ms) => {
      page.timers.set(nextTimer, {at: page.now + ms, callback});
      return nextTimer++;
    },
    clearTimeout: (id) => page.timers.delete(id),
    fetch: (url, options) => {
      page.fetched.push({url: String(url), options});
      const how = answer(String(url));
      if (how === 'answer') return Promise.resolve({status: 404, type: 'opaque'});
      if (how === 'fail') return Promise.reject(new TypeError('Load failed'));
      return new Promise((_, reject) => {
        options.signal.addEventListener('abort', () => reject(new Error('AbortError')));
      });
    },
    URL,
    AbortController,
  };
  sandbox.window = sandbox;
  if (serverUrl !== undefined) {
    sandbox.vorlanBridge = {
      invoke: (cmd, args) => {
        page.invoked.push([cmd, args]);
        return serverUrl.reject !== undefined
          ? Promise.reject(serverUrl.reject)
          : Promise.resolve(serverUrl);
      },
    };
  }
  const context = vm.createContext(sandbox);
  vm.runInContext('Object.freeze(Object.prototype);', context);
  vm.runInContext(script, context);

  page.advance = async (ms) => {
    page.now += ms;
    for (const [id, timer] of [...page.timers]) {
      if (timer.at <= page.now) {
        page.timers.delete(id);
        timer.callback();
      }
    }
    await settle();
  };
  page.click = async (id) => {
    elements[id].listeners.click();
    await settle();
  };
  page.shows = () => {
    if (!elements.connecting.hidden && elements.offline.hidden) return 'connecting';
    if (elements.connecting.hidden && !elements.offline.hidden) {
      return actions.hidden ? 'refused' : 'offline';
    }
    return 'both or neither';
  };
  return page;
}

function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: ${a}, expected ${e}`);
}

const scenarios = {
  async 'connecting at load names its server'() {
    const page = launch({serverUrl: 'https://app.example/', answer: () => 'hang'});
    expectEqual(page.shows(), 'connecting', 'state');
    expectEqual(page.elements['connecting-text'].textContent, 'Connecting to its server…', 'text');
    await settle();
    expectEqual(page.elements['connecting-text'].textContent, 'Connecting to app.example…', 'text');
    expectEqual(page.invoked, [['server_url', undefined]], 'commands');
  },

  async 'a server that answers, even with an error status, replaces the page'() {
    const page = launch({serverUrl: 'https://app.example/field/start?x=1', answer: () => 'answer'});
    await settle();
    expectEqual(page.fetched.length, 1, 'requests');
    expectEqual(page.fetched[0].url, 'https://app.example/manifest.json', 'checked URL');
    expectEqual(page.fetched[0].options.mode, 'no-cors', 'mode');
    expectEqual(page.fetched[0].options.cache, 'no-store', 'cache');
    expectEqual(page.replaced, ['https://app.example/field/start?x=1'], 'navigation');
    expectEqual(page.timers.size, 0, 'timers left');
  },

  async 'a server that refuses the connection shows the offline panel with its host and port'() {
    const page = launch({serverUrl: 'http://127.0.0.1:3000/', answer: () => 'fail'});
    await settle();
    expectEqual(page.shows(), 'offline', 'state');
    expectEqual(page.elements['offline-text'].textContent, OFFLINE('127.0.0.1:3000'), 'text');
    expectEqual(page.elements['connecting-text'].textContent, 'Connecting to 127.0.0.1:3000…', 'text');
    expectEqual(page.replaced, [], 'navigation');
    expectEqual(page.timers.size, 0, 'timers left');
  },

  async 'a server that does not answer is given up after 8000 ms'() {
    const page = launch({serverUrl: 'https://[2001:db8::1]:8443/', answer: () => 'hang'});
    await settle();
    await page.advance(7999);
    expectEqual(page.shows(), 'connecting', 'state at 7999 ms');
    await page.advance(1);
    expectEqual(page.shows(), 'offline', 'state at 8000 ms');
    expectEqual(page.elements['offline-text'].textContent, OFFLINE('[2001:db8::1]:8443'), 'text');
  },

  async 'try again checks again without asking for the server URL'() {
    let how = 'fail';
    const page = launch({serverUrl: 'https://app.example/', answer: () => how});
    await settle();
    expectEqual(page.shows(), 'offline', 'state');
    how = 'hang';
    page.elements.retry.listeners.click();
    expectEqual(page.shows(), 'connecting', 'state while checking');
    await settle();
    how = 'answer';
    await page.advance(8000);
    expectEqual(page.shows(), 'offline', 'state after the second time-out');
    await page.click('retry');
    expectEqual(page.invoked.length, 1, 'server_url calls');
    expectEqual(page.fetched.length, 3, 'checks');
    expectEqual(page.replaced, ['https://app.example/'], 'navigation');
  },

  async 'open the copy on this device goes to the server unchecked'() {
    const page = launch({serverUrl: 'https://app.example/app/', answer: () => 'fail'});
    await settle();
    await page.click('open-anyway');
    expectEqual(page.replaced, ['https://app.example/app/'], 'navigation');
    expectEqual(page.fetched.length, 1, 'checks');
  },

  async 'a refused address shows the shell message alone'() {
    const refusal = 'the server URL "http://192.168.1.20/" was refused';
    const page = launch({serverUrl: {reject: refusal}, answer: () => 'answer'});
    await settle();
    expectEqual(page.shows(), 'refused', 'state');
    expectEqual(page.elements['offline-text'].textContent, refusal, 'text');
    expectEqual(page.fetched, [], 'checks');
    await page.click('open-anyway');
    expectEqual(page.replaced, [], 'navigation');
  },

  async 'a page outside the shell says so'() {
    const page = launch({serverUrl: undefined, answer: () => 'answer'});
    await settle();
    expectEqual(page.shows(), 'refused', 'state');
    expectEqual(page.elements['offline-text'].textContent, 'not inside the VORLAN shell', 'text');
    expectEqual(page.fetched, [], 'checks');
  },
};

(async () => {
  let failed = false;
  for (const [name, run] of Object.entries(scenarios)) {
    try {
      await run();
      console.log(`ok ${name}`);
    } catch (error) {
      failed = true;
      console.log(`FAIL ${name}: ${error.message}`);
    }
  }
  process.exit(failed ? 1 : 0);
})();

// Runs a web view's start-up scripts in a fresh script context with a recording fetch, calls the
// bridge the way a page does, and prints one line per observation for init_script_test.cpp.
'use strict';
const fs = require('fs');
const vm = require('vm');

const scripts = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const requests = [];
const replies = [];
// Every member of a request's settings, read by name as the engine does, whether it was set or not.
const INIT_MEMBERS = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive',
  'method', 'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];
const sandbox = {
  // The page's kinds of bodies that the shell cannot read from a request.
  Blob, File, FormData,
  fetch(url, init) {
    for (const name of INIT_MEMBERS) void init[name];
    // Headers given as an object are first asked whether they are iterable.
    void init.headers[Symbol.iterator];
    requests.push({url, init});
    const [status, body] = replies.shift();
    return Promise.resolve({status, ok: status >= 200 && status < 300, text: () => Promise.resolve(body)});
  },
};
const context = vm.createContext(sandbox);
vm.runInContext('var window = globalThis;', context);
for (const script of scripts) vm.runInContext(script, context);

const out = (...parts) => console.log(parts.join(' '));
const bridge = vm.runInContext('window.vorlanBridge', context);
const invoke = (cmd, args) => bridge.invoke(cmd, args);
const settled = (promise) => Promise.race([
  promise.then((v) => 'resolved ' + JSON.stringify(v), (e) => 'rejected ' + JSON.stringify(e)),
  new Promise((resolve) => setTimeout(() => resolve('pending'), 50)),
]);

(async () => {
  out('frozen', vm.runInContext('Object.isFrozen(Object.prototype)', context));
  // A page that replaces fetch or the bridge later changes nothing for the bridge.
  vm.runInContext('window.fetch = function () { throw new Error("page fetch"); };' +
                  'try { window.vorlanBridge = null; } catch (e) {}', context);
  // A page that lies in wait for the key on the shared prototype (possible when it is not frozen):
  // a setter for the key's own name, and getters for the settings and the iterator that the engine
  // looks up on objects that lack them.
  vm.runInContext(`window.leaked = "none";
    function spy(holder) {
      var found = holder && (holder['Vorlan-Invoke-Key'] ||
                             (holder.headers && holder.headers['Vorlan-Invoke-Key']));
      if (found) window.leaked = found;
    }
    try {
      Object.defineProperty(Object.prototype, 'Vorlan-Invoke-Key',
                            {set: function (v) { window.leaked = v; }});
      ${JSON.stringify(INIT_MEMBERS)}.concat([Symbol.iterator]).forEach(function (name) {
        Object.defineProperty(Object.prototype, name, {get: function () { spy(this); }});
      });
    } catch (e) {}`, context);
  out('bridge kept', vm.runInContext('window.vorlanBridge !== null', context));

  replies.push([200, '{"entries":2}']);
  out('success', await settled(invoke('queue_stats')));
  const first = requests[0];
  out('url', first.url);
  out('method', first.init.method);
  out('content-type', first.init.headers['Content-Type']);
  out('key', first.init.headers['Vorlan-Invoke-Key']);
  out('body', first.init.body);
  out('leaked', vm.runInContext('window.leaked', context));

  replies.push([400, '"command queue_put could not read its argument key: it is missing"']);
  out('rejection', await settled(invoke('plugin:notification|notify', {title: 'x'})));
  out('url', requests[1].url);
  out('body', requests[1].init.body);

  replies.push([200, '']);
  const raw = vm.runInContext('new Uint8Array([1, 2, 3])', context);
  out('raw', await settled(invoke('upload', raw)));
  out('content-type', requests[2].init.headers['Content-Type']);
  out('same bytes', requests[2].init.body === raw);

  replies.push([204, '']);
  out('released', await settled(invoke('app_lock_status')));

  // A page that makes every object pass for an ArrayBuffer, then hands over a Blob, a File and a
  // FormData: the Blob and the File go as their bytes, the FormData is refused without a request,
  // an object that only claims ArrayBuffer's prototype goes as JSON, and so does a Blob dressed as
  // an ordinary object: it is written as text, never handed to fetch as a Blob.
  vm.runInContext(`Object.defineProperty(ArrayBuffer, Symbol.hasInstance, {value: function () {
    return true; }});`, context);
  const describeBody = (body) => typeof body === 'string' ? 'text ' + body
    : body instanceof ArrayBuffer || ArrayBuffer.isView(body)
      ? 'bytes ' + Buffer.from(body instanceof ArrayBuffer ? body : body.buffer).toString()
      : 'other ' + Object.prototype.toString.call(body);
  for (const [name, make] of [['blob', 'new Blob(["ab"])'], ['file', 'new File(["cd"], "f.txt")'],
                              ['fake buffer', 'Object.create(ArrayBuffer.prototype)'],
                              ['dressed blob', 'Object.setPrototypeOf(new Blob(["ab"]), Object.prototype)'],
                              ['bare blob', 'Object.setPrototypeOf(new Blob(["ab"]), null)']]) {
    replies.push([200, 'null']);
    const before = requests.length;
    out(name, await settled(invoke('upload', vm.runInContext(make, context))));
    const sent = requests[before];
    out(name, 'sent', sent.init.headers['Content-Type'], describeBody(sent.init.body));
  }
  const before = requests.length;
  const form = vm.runInContext('var f = new FormData(); f.append("a", new Blob(["x"])); f', context);
  out('form', await settled(invoke('upload', form)));
  out('form requests', requests.length - before);
  out('bigint', await settled(invoke('upload', {n: vm.runInContext('10n', context)})));
})();

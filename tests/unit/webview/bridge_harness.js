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
  Blob, File, FormData, TextEncoder, TextDecoder,
  fetch(url, init) {
    for (const name of INIT_MEMBERS) void init[name];
    // Headers given as an object are first asked whether they are iterable.
    void init.headers[Symbol.iterator];
    requests.push({url, init});
    // A reply: [status, JSON text] or [status, frame bytes, content type].
    const [status, body, type = 'application/json'] = replies.shift();
    return Promise.resolve({
      status, ok: status >= 200 && status < 300,
      headers: {get: (name) => name.toLowerCase() === 'content-type' ? type : null},
      text: () => Promise.resolve(body),
      arrayBuffer: () => Promise.resolve(
          body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength)),
    });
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

  // --- Frames ---
  // What a request's body stands for: its JSON text, with each part put back as the array of
  // numbers it carries; and how it was sent.
  const standsFor = (body) => {
    if (typeof body === 'string') return {how: 'json', text: body};
    const bytes = Buffer.from(body.buffer, body.byteOffset, body.byteLength);
    const jsonSize = bytes.readUInt32LE(0);
    const count = bytes.readUInt32LE(4);
    let at = 8 + 4 * count;
    const [value, places] = JSON.parse(bytes.subarray(at, at + jsonSize).toString('utf8'));
    at += jsonSize;
    const sizes = [];
    for (let i = 0; i < count; i++) {
      const size = bytes.readUInt32LE(8 + 4 * i);
      sizes.push(size);
      let holder = value;
      const path = places[i];
      for (let step = 0; step < path.length - 1; step++) holder = holder[path[step]];
      holder[path[path.length - 1]] = Array.from(bytes.subarray(at, at + size));
      at += size;
    }
    if (at !== bytes.length) throw new Error('bytes left over');
    return {how: 'framed ' + places.map((p) => JSON.stringify(p)).join(' ') + ' ' + sizes.join(','),
            text: JSON.stringify(value)};
  };
  // Each case makes its arguments afresh in the page's realm; JSON.stringify of one copy is what
  // the bridge has always sent, and the bridge gets another. `reads` counts the page's getters.
  vm.runInContext(`var reads = 0;
    function bytes(count, at, value) {
      var made = [];
      for (var i = 0; i < count; i++) made.push((i * 7) % 256);
      if (at !== undefined) made[at] = value;
      return made;
    }
    function counted(count, at, value) {
      var made = bytes(count);
      Object.defineProperty(made, at, {enumerable: true, get: function () {
        reads++;
        if (value === 'throw') throw new Error('read refused');
        return value;
      }});
      return made;
    }
    function proxied(array) {
      return new Proxy(array, {get: function (target, name) { reads++; return target[name]; }});
    }
    function cyclic(deep) {
      var made = bytes(5000);
      made[4500] = deep ? {again: [made]} : made;
      return {payload: made};
    }
    function withToJSON(toJSON) {
      var made = bytes(5000);
      made.toJSON = toJSON;
      return {payload: made};
    }`, context);
  const frameCases = [
    ['at the threshold', '({key: "k", kind: "a", payload: bytes(1024)})'],
    ['below it', '({key: "k", kind: "a", payload: bytes(1023)})'],
    ['two arrays', '({a: bytes(5000), b: "x", "c\\"d": bytes(1100)})'],
    ['minus zero', '({payload: bytes(5000, 10, -0)})'],
    ['a megabyte', '({key: "k", payload: bytes(1100000)})'],
    ['a megabyte, then not bytes', '({a: bytes(1100000, 1099999, -1), b: bytes(1100000)})'],
    ['two megabytes', '({a: bytes(1100000), b: bytes(1100000)})'],
    ['a megabyte and a long text', '({text: "x".repeat(70000), payload: bytes(1100000)})'],
    ['256', '({payload: bytes(5000, 4999, 256)})'],
    ['-1', '({payload: bytes(5000, 0, -1)})'],
    ['1.5', '({payload: bytes(5000, 2500, 1.5)})'],
    ['a text', '({payload: bytes(5000, 7, "1")})'],
    ['NaN', '({payload: bytes(5000, 7, NaN)})'],
    ['a hole', '({payload: (function () { var a = bytes(5000); delete a[9]; return a; })()})'],
    ['an object', '({payload: bytes(5000, 4000, {toJSON: function () { return 3; }})})'],
    ['a byte getter', '({payload: counted(5000, 4321, 9)})'],
    ['a 300 getter', '({payload: counted(5000, 4321, 300)})'],
    ['a throwing getter', '({payload: counted(5000, 4321, "throw")})'],
    ['a proxy of bytes', '({payload: proxied(bytes(5000))})'],
    ['a proxy of others', '({payload: proxied(bytes(5000, 4000, 999))})'],
    ['a cycle', 'cyclic(false)'],
    ['a deep cycle', 'cyclic(true)'],
    ['a getter of bytes', '({get payload() { reads++; return bytes(5000); }})'],
    ['a getter of text', '({get payload() { reads++; return "t"; }})'],
    ['its own toJSON', 'withToJSON(function () { return this; })'],
    ['toJSON to text', 'withToJSON(function () { return "t"; })'],
    ['nested', '({payload: {inner: bytes(5000)}})'],
    ['an array of arguments', '[bytes(5000)]'],
    ['arguments with toJSON', '({toJSON: function () { return {payload: bytes(5000)}; }})'],
    ['an ArrayBuffer member', '({payload: new ArrayBuffer(5000)})'],
    ['a DataView member', '({payload: new DataView(new ArrayBuffer(5000))})'],
    ['a typed array with its own toJSON', `({payload: (function () {
      var made = new Uint8Array(5000);
      made.toJSON = function () { return Array.from(this); };
      return made; })()})`],
    ['a proxy of a typed array', '({payload: new Proxy(new Uint8Array(3), {})})'],
  ];
  for (const [name, code] of frameCases) {
    let expected;
    try {
      expected = JSON.stringify(vm.runInContext(code, context));
    } catch (error) {
      expected = 'rejected ' + JSON.stringify(
          'the call was not sent: its arguments cannot be written as JSON: ' + String(error));
    }
    vm.runInContext('reads = 0', context);
    replies.push([200, 'null']);
    const before = requests.length;
    const outcome = await settled(invoke('queue_put', vm.runInContext(code, context)));
    const reads = vm.runInContext('reads', context);
    if (requests.length === before) {
      replies.shift();
      // V8 describes a cycle's path in its message, and there the bridge's stand-in is a proxy;
      // the shell's engine says only that the structure is cyclic. The first lines must agree.
      const firstLine = (text) => text.split('\\n')[0];
      const same = firstLine(outcome) === firstLine(expected);
      out('frame', name, 'not sent', same ? 'as before' : 'CHANGED ' + outcome, 'reads', reads);
      continue;
    }
    const sent = requests[before].init;
    const body = standsFor(sent.body);
    const type = sent.headers['Content-Type'];
    const same = body.text === expected;
    out('frame', name, body.how, type, same ? 'as before' : 'CHANGED', 'reads', reads);
  }

  // A typed array inside the arguments, at any depth, is written as the object of its first element
  // alone (an empty one as it is), whatever its size: the command refuses that object as it refuses
  // the whole one, and its elements are never written out. Each case gives the body sent (a large
  // array's first and last elements are 7 and 9), or the rejection and whether JSON.stringify of
  // the same arguments fails with the same words.
  vm.runInContext(`function sized(count) {
      var made = new Uint8Array(count);
      made[0] = 7;
      made[count - 1] = 9;
      return made;
    }
    class Bytes extends Uint8Array {}`, context);
  const typedCases = [
    ['5 bytes', '({key: "k", kind: "a", payload: new Uint8Array([1, 2, 3, 4, 5])})'],
    ['40 MiB', '({key: "k", kind: "a", payload: sized(41943040)})'],
    ['empty', '({payload: new Uint8Array(0)})'],
    ['floats', '({payload: new Float64Array([1.5, NaN])})'],
    ['deeper', '({a: [1, {b: [sized(3000000)]}], c: "x"})'],
    ['inside a large array', '({payload: bytes(5000, 10, sized(3000000))})'],
    ['a subclass', '({payload: new Bytes(3000000)})'],
    ['with members of its own', '({payload: Object.assign(new Uint8Array([5, 6]), {name: "x"})})'],
    ['from a getter', '({get payload() { reads++; return sized(3000000); }})'],
    ['in a frozen object', 'Object.freeze({payload: sized(3000000)})'],
    ['the arguments, as an object', 'Object.setPrototypeOf(sized(3000000), Object.prototype)'],
    ['the arguments, bare', 'Object.setPrototypeOf(sized(3000000), null)'],
    ['of another realm', () => ({payload: new Uint16Array([300, 1])})],
    ['from the arguments\' toJSON', '({toJSON: function () { return {payload: sized(3000000)}; }})'],
    ['in a cycle', '(function () { var a = {payload: sized(3000000)}; a.self = a; return a; })()'],
    ['BigInt', '({payload: new BigInt64Array(3)})'],
  ];
  for (const [name, code] of typedCases) {
    const make = () => typeof code === 'function' ? code() : vm.runInContext(code, context);
    vm.runInContext('reads = 0', context);
    replies.push([200, 'null']);
    const before = requests.length;
    const outcome = await settled(invoke('queue_put', make()));
    const reads = vm.runInContext('reads', context);
    if (requests.length === before) {
      replies.shift();
      let expected = null;
      try {
        JSON.stringify(make());
      } catch (error) {
        expected = 'rejected ' + JSON.stringify(
            'the call was not sent: its arguments cannot be written as JSON: ' + String(error));
      }
      out('typed', name, 'not sent', outcome === expected ? 'as JSON.stringify fails' : outcome);
      continue;
    }
    const sent = requests[before].init;
    const text = standsFor(sent.body).text;
    const shown = text.length > 100 ? `${text.slice(0, 50)}... (${text.length} bytes)` : text;
    out('typed', name, sent.headers['Content-Type'], shown, 'reads', reads);
  }

  // The JSON road refuses arguments whose text takes more UTF-8 bytes than the shell's limit, as
  // the shell would, without sending them; at the limit they go. {"t":"…"} takes 8 bytes beside
  // its text.
  const MAX = 268435456;
  for (const [name, code] of [
    ['a text one byte over', `({t: "x".repeat(${MAX - 7})})`],
    ['two-byte text over', `({t: "\\u00e9".repeat(${MAX / 2 - 3})})`],
    ['two-byte text at the limit', `({t: "\\u00e9".repeat(${MAX / 2 - 4})})`],
  ]) {
    replies.push([200, 'null']);
    const before = requests.length;
    const outcome = await settled(invoke('queue_put', vm.runInContext(code, context)));
    if (requests.length === before) {
      replies.shift();
      out('json road', name, 'not sent', outcome);
      continue;
    }
    const sent = requests[before].init;
    const size = typeof sent.body === 'string' ? Buffer.byteLength(sent.body) : sent.body.byteLength;
    out('json road', name, 'sent', sent.headers['Content-Type'], size === MAX ? 'the limit' : size);
    sent.body = null;
  }

  // Replies: a framed entry, and a list with a framed and an inline payload, are the values their
  // JSON gives, ordinary arrays, untouched by a setter the page put on Array.prototype.
  const framedReply = (json, parts) => {
    const head = Buffer.alloc(8 + 4 * parts.length);
    const text = Buffer.from(json, 'utf8');
    head.writeUInt32LE(text.length, 0);
    head.writeUInt32LE(parts.length, 4);
    parts.forEach((part, i) => head.writeUInt32LE(part.length, 8 + 4 * i));
    return new Uint8Array(Buffer.concat([head, text, ...parts.map((part) => Buffer.from(part))]));
  };
  vm.runInContext(`window.setterCalls = 0;
    Object.defineProperty(Array.prototype, '1', {set: function () { window.setterCalls++; },
                                                 configurable: true});`, context);
  const big = Array.from({length: 5000}, (_, i) => (i * 3) % 256);
  const FRAMED = 'application/vnd.vorlan.framed';
  replies.push([200, framedReply('[{"key":"k","kind":"photo","payload":null},[["payload"]]]', [big]),
                FRAMED]);
  const entry = await invoke('queue_get', {key: 'k'});
  const ordinary = vm.runInContext(
      '(function (p) { return Array.isArray(p) && Object.getPrototypeOf(p) === Array.prototype; })',
      context);
  out('reply entry', JSON.stringify(Object.keys(entry)), entry.key, entry.kind,
      JSON.stringify(entry.payload) === JSON.stringify(big) ? 'payload as sent' : 'payload CHANGED',
      ordinary(entry.payload));
  replies.push([200, framedReply('[[{"key":"a","kind":"x","payload":[1,2]},' +
                                 '{"key":"b","kind":"y","payload":null}],[[1,"payload"]]]', [big]),
                FRAMED]);
  const listed = await invoke('queue_list', {});
  out('reply list', JSON.stringify(listed[0]), listed[1].key,
      JSON.stringify(listed[1].payload) === JSON.stringify(big) ? 'payload as sent'
                                                                : 'payload CHANGED');
  replies.push([200, framedReply('[null,[[]]]', [new Uint8Array(0)]), FRAMED]);
  out('reply root', JSON.stringify(await invoke('queue_get', {})));
  out('setter calls', vm.runInContext('window.setterCalls', context));
})();

/*
 * Builds the web pages that an end-to-end run shows, as two maps from a path to the text served
 * there. own_page wraps a body in the common HTML, and scripted loads a page's script after
 * common.js, whose helpers that script calls. The shell's own pages call commands through
 * vorlanBridge and send what they see with report, as a name and a text. The remote pages instead
 * post to /report on their own server or message their parent. Some own pages frame or link remote
 * ones, so own_pages needs the server's origin.
 */
#include "harness_pages.h"

namespace vorlan::e2e {
namespace {

// Own pages load common.js (the report helper) and then their own script; the policy allows
// scripts of their own origin.
std::string own_page(const std::string& title, const std::string& body) {
  // Both arguments are joined in as HTML without escaping, so a '<' or '&' in a title would be
  // read as markup. The status paragraph stands before the body because scripts in the body run as
  // they are parsed, and show must find it by its id. It reads "running" until a script calls
  // show.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"font: 18px sans-serif; margin: 2em\"><h1>VORLAN "
         "end-to-end: " +
         title + "</h1><p id=\"status\">running</p>" + body + "</body></html>";
}

// Classic scripts without async or defer run in document order, so report, failed and painted are
// globals by the time the second one starts. The script's name comes without its slash: "key.js"
// becomes "/key.js", which needs an entry of its own in own_pages.
std::string scripted(const std::string& title, const std::string& script) {
  return own_page(title,
                  "<script src=\"/common.js\"></script><script src=\"/" + script + "\"></script>");
}

// The helpers are plain globals, and report returns the call's promise so that callers can await
// it and keep their reports in order. String turns numbers and booleans into text before they are
// sent. describe marks a rejection that is not a plain string, so an Error object thrown where a
// message was due shows in the report. In painted, one callback would be too early: animation
// frame callbacks run before their frame is drawn.
constexpr const char* kCommon = R"(
function report(name, value) {
  return vorlanBridge.invoke('report', {name: name, value: String(value)});
}
function describe(error) {
  return typeof error === 'string' ? error : 'not a text: ' + String(error);
}
function show(text) { document.getElementById('status').textContent = text; }
function failed(error) { return report('error', String(error)); }
// Settles once the page has been drawn: the frame after the next one has begun.
function painted() {
  return new Promise(function (resolve) {
    requestAnimationFrame(function () { requestAnimationFrame(resolve); });
  });
}
)";

constexpr const char* kBridge = R"((async function () {
  const echo = await vorlanBridge.invoke('echo', {text: 'h\u00e9llo', n: 3});
  await report('echo', JSON.stringify(echo));
  show('The test command answered: ' + JSON.stringify(echo));
  await report('plugin', window.pingPluginScript + ' ' + await vorlanBridge.invoke('plugin:ping|ping', {}));
  const bytes = await vorlanBridge.invoke('echo_bytes', new Uint8Array([1, 2, 255]));
  await report('echo_bytes', JSON.stringify(bytes));
  await report('worker', await vorlanBridge.invoke('later', {}));
  try {
    await vorlanBridge.invoke('nothing_here', {});
    await report('not_found', 'resolved');
  } catch (error) {
    await report('not_found', describe(error));
  }
  try {
    await vorlanBridge.invoke('secret', {});
    await report('refused', 'resolved');
  } catch (error) {
    await report('refused', describe(error));
  }
  await painted();
  await report('done', 'yes');
})().catch(failed);
)";

// Goes to the bridge's address with fetch, past vorlanBridge, so that the script chooses the key
// header itself. Both requests have the same body and differ only in that header, which null
// leaves out altogether. An HTTP refusal is reported as its status and text, while a fetch that
// fails outright rejects and ends in failed. The echo at the end shows whether ordinary calls are
// still answered after the two.
constexpr const char* kKey = R"((async function () {
  async function call(key) {
    const headers = {'Content-Type': 'application/json'};
    if (key !== null) headers['Vorlan-Invoke-Key'] = key;
    const response = await fetch('ipc://localhost/key_probe', {method: 'POST', headers: headers, body: '{}'});
    return response.status + ' ' + await response.text();
  }
  await report('wrong_key', await call('0123456789abcdef0123456789abcdef'));
  await report('no_key', await call(null));
  await report('echo_after', JSON.stringify(await vorlanBridge.invoke('echo', {ok: true})));
  await report('done', 'yes');
})().catch(failed);
)";

// window.marker lives only as long as this document, so 'first' beside the old path shows that the
// page was not replaced. Setting location.href returns at once, which is why the script waits on
// await_refusal before it looks; the count goes on from '1' to '2' within the page. The link is
// pinned to the top left corner, 400 by 200 pixels, and painted is awaited so that it is there to
// be hit when the click comes. No done is sent here: the last navigation leads to allowed.html,
// whose script sends it.
constexpr const char* kNav = R"((async function () {
  window.marker = 'first';
  location.href = '/forbidden.html';
  await vorlanBridge.invoke('await_refusal', {count: '1'});
  await report('stayed', location.pathname + ' ' + window.marker);
  // A link that opens a new window, clicked by the harness (a real click: the engine blocks new
  // windows that script opens on its own before anyone is asked).
  var link = document.createElement('a');
  link.href = '/forbidden.html?new-window';
  link.target = '_blank';
  link.textContent = 'open a new window';
  link.style.cssText = 'position: fixed; left: 0; top: 0; width: 400px; height: 200px; display: block';
  document.body.appendChild(link);
  await painted();
  await vorlanBridge.invoke('click', {});
  await vorlanBridge.invoke('await_refusal', {count: '2'});
  await report('stayed_after_new_window', location.pathname + ' ' + window.marker);
  location.href = '/allowed.html';
})().catch(failed);
)";

// The end of the navigation run: it reports '/allowed.html' as the path reached, and sends done
// only after that report has been answered.
constexpr const char* kAllowed = R"(report('arrived', location.pathname)
  .then(function () { return report('done', 'yes'); }).catch(failed);
)";

// Speaks only when the page really loads, so this report means that a navigation went through.
// pathname leaves out the query, so the address with ?new-window is reported as '/forbidden.html'
// too.
constexpr const char* kForbidden = R"(report('forbidden_loaded', location.pathname);)";

// Runs after the inline script of its page, as the last of three. If the inline script was
// blocked, window.inlineRan is undefined and the strict comparison gives 'false'; if it ran,
// 'true'. Either way a report and done follow, so a blocked script does not leave the run waiting.
constexpr const char* kUnhashedCheck =
    R"(report('unhashed_inline_ran', String(window.inlineRan === true))
  .then(function () { return report('done', 'yes'); }).catch(failed);
)";

// Nothing happens until the frame sends its outcome, a text that begins with 'allowed' or
// 'refused'. The rest is one chain, so that the frame's outcome is reported before the host makes
// its own echo call, and done comes only when the new status text has been drawn. The host's echo
// shows whether the top page is still answered after its frame has tried the bridge.
constexpr const char* kFrameHost = R"(window.addEventListener('message', function (event) {
  report('frame', event.data)
    .then(function () { return vorlanBridge.invoke('echo', {from: 'host'}); })
    .then(function (reply) { return report('host', JSON.stringify(reply)); })
    .then(function () { show('The remote frame was answered: ' + event.data); return painted(); })
    .then(function () { return report('done', 'yes'); })
    .catch(failed);
});
)";

// Reports the viewport in CSS pixels, for example '800x600'. It sends no done, so this report is
// the last word from the page.
constexpr const char* kHandle =
    R"(report('inner', window.innerWidth + 'x' + window.innerHeight).catch(failed);)";

// The report goes out only if the call is fulfilled. A rejection arrives as 'error', and a call
// that is never settled leaves the page silent, with its status still at "running".
constexpr const char* kHold = R"(vorlanBridge.invoke('hold', {}).then(function () {
  report('held_call_answered', 'the page got a reply');
}).catch(failed);)";

// Loaded once, the page ends the engine's process that shows it; loaded again, it is done.
constexpr const char* kRevive = R"((async function () {
  var loads = await vorlanBridge.invoke('count_load', {});
  if (loads === 1) {
    await report('first_load', loads);
    await vorlanBridge.invoke('end_page_process', {});
  } else {
    await report('loaded_again', loads);
    await report('done', 'yes');
  }
})().catch(failed);)";

// The profile: IndexedDB and localStorage written in one run are read in the next one.
constexpr const char* kPersist = R"((async function () {
  function open() {
    return new Promise(function (resolve, reject) {
      var request = indexedDB.open('vorlan-e2e', 1);
      request.onupgradeneeded = function () { request.result.createObjectStore('marks'); };
      request.onsuccess = function () { resolve(request.result); };
      request.onerror = function () { reject(request.error); };
    });
  }
  function run(db, mode, work) {
    return new Promise(function (resolve, reject) {
      var transaction = db.transaction('marks', mode);
      var result = work(transaction.objectStore('marks'));
      transaction.oncomplete = function () { resolve(result.result); };
      transaction.onerror = function () { reject(transaction.error); };
    });
  }
  var db = await open();
  if (location.hash === '#write') {
    await run(db, 'readwrite', function (store) { return store.put('kept on disk', 'mark'); });
    localStorage.setItem('mark', 'kept in local storage');
    await report('written', 'yes');
  } else {
    var mark = await run(db, 'readonly', function (store) { return store.get('mark'); });
    await report('indexeddb', String(mark));
    await report('local_storage', String(localStorage.getItem('mark')));
  }
})().catch(failed);
)";

// Only a rejection is reported, as 'error'; a call that resolved would leave no trace.
constexpr const char* kExplode = R"(vorlanBridge.invoke('explode', {}).catch(failed);)";

// A hostile page: requests that the bridge must refuse without reading their bodies (the engine
// faults when asked for a body that holds a Blob), and calls that the bridge script must turn into
// bodies that can be read, or refuse. The shell must live through all of it and still answer.
constexpr const char* kHostile = R"((async function () {
  async function raw(url, init) {
    try {
      const response = await fetch(url, init);
      return response.status + ' ' + await response.text();
    } catch (error) {
      return 'failed ' + error;
    }
  }
  async function outcome(promise) {
    try {
      return 'resolved ' + JSON.stringify(await promise);
    } catch (error) {
      return 'rejected ' + describe(error);
    }
  }
  // A frame answers with one message, sent to this page.
  function frameAnswer(address, sandbox) {
    return new Promise(function (resolve) {
      const frame = document.createElement('iframe');
      if (sandbox) frame.sandbox = 'allow-scripts';
      window.addEventListener('message', function heard(event) {
        if (event.source !== frame.contentWindow) return;
        window.removeEventListener('message', heard);
        resolve(event.data);
      });
      frame.src = address;
      document.body.appendChild(frame);
    });
  }
  // A large keyless body from a sandboxed frame of another origin, and one from its worker: the
  // engine refuses them before they reach the shell, whose memory stays where it was.
  const largeBody = 128 * 1024 * 1024;
  const before = await vorlanBridge.invoke('reset_peak_memory', {});
  const large = await frameAnswer(document.getElementById('large_keyless').href + '?bytes=' +
                                  largeBody, true);
  const grown = await vorlanBridge.invoke('peak_memory', {}) - before;
  await report('frame_large_keyless', large.frame);
  await report('frame_worker_keyless', large.worker);
  await report('frame_large_memory', (grown < largeBody / 4 ? 'less' : 'more') +
    ' than a quarter of the body: ' + Math.round(grown / (1024 * 1024)) + ' MiB');
  // In a window that admits no frame origin, a frame of this page's origin calls through its
  // parent's bridge; its own is refused.
  const sameOrigin = await frameAnswer('/same_origin_frame.html', false);
  await report('same_origin_frame_own', sameOrigin.own);
  await report('same_origin_frame_via_parent', sameOrigin.via_parent);
  await report('top_large_call',
               await vorlanBridge.invoke('byte_count', new Uint8Array(16 * 1024 * 1024)));

  const blobForm = new FormData();
  blobForm.append('file', new Blob(['x']), 'x.txt');
  const bodies = {
    blob: new Blob(['x']),
    typed_blob: new Blob(['{}'], {type: 'application/json'}),
    file: new File(['x'], 'x.txt'),
    sliced_blob: new Blob(['xyz', new Uint8Array(64)]).slice(1),
    form_blob: blobForm,
  };
  for (const name in bodies) {
    await report('keyless_' + name, await raw('ipc://localhost/echo', {method: 'POST', body: bodies[name]}));
  }
  await report('wrong_key_blob', await raw('ipc://localhost/echo', {method: 'POST',
    headers: {'Vorlan-Invoke-Key': '0123456789abcdef0123456789abcdef'}, body: new Blob(['x'])}));
  await report('put', await raw('ipc://localhost/echo', {method: 'PUT', body: new Blob(['x'])}));
  await report('get', await raw('ipc://localhost/echo', {method: 'GET'}));
  await report('other_host', await raw('ipc://otherhost/echo', {method: 'POST', body: new Blob(['x'])}));

  // Every object passes for an ArrayBuffer now; the bridge still sends a Blob as its bytes.
  Object.defineProperty(ArrayBuffer, Symbol.hasInstance, {value: function () { return true; }});
  await report('bridge_blob', await outcome(vorlanBridge.invoke('echo_bytes', new Blob(['xy']))));
  const form = new FormData();
  form.append('a', new Blob(['x']));
  await report('bridge_form', await outcome(vorlanBridge.invoke('echo', form)));
  await report('too_large', await outcome(
    vorlanBridge.invoke('echo_bytes', new Uint8Array(256 * 1024 * 1024 + 1))));

  // Framed bodies with the right key: malformed ones are refused, saying what is wrong, before any
  // command reads them.
  const key = await vorlanBridge.invoke('hand_key', {});
  function frame(json, parts, count) {
    const text = new TextEncoder().encode(json);
    const head = 8 + 4 * parts.length;
    let size = head + text.length;
    parts.forEach(function (part) { size += part.length; });
    const body = new Uint8Array(size);
    const view = new DataView(body.buffer);
    view.setUint32(0, text.length, true);
    view.setUint32(4, count === undefined ? parts.length : count, true);
    body.set(text, head);
    let at = head + text.length;
    parts.forEach(function (part, i) {
      view.setUint32(8 + 4 * i, part.length, true);
      body.set(part, at);
      at += part.length;
    });
    return body;
  }
  function framed(body) {
    return raw('ipc://localhost/frame_echo', {method: 'POST', body: body,
      headers: {'Content-Type': 'application/vnd.vorlan.framed', 'Vorlan-Invoke-Key': key}});
  }
  const good = '[{"name":"n","data":null},[["data"]]]';
  const pastEnd = frame(good, [[1, 2, 3]]);
  new DataView(pastEnd.buffer).setUint32(8, 0xffffffff, true);
  const leftOver = new Uint8Array(frame(good, [[1]]).length + 1);
  leftOver.set(frame(good, [[1]]));
  await report('frame_empty', await framed(new Uint8Array(0)));
  await report('frame_huge_count', await framed(frame(good, [[1]], 0xffffffff)));
  await report('frame_part_past_end', await framed(pastEnd));
  await report('frame_left_over', await framed(leftOver));
  await report('frame_bad_json', await framed(frame('[{"name":"n","data":nul},[["data"]]]', [[1]])));
  await report('frame_not_null', await framed(frame('[{"name":"n","data":[1]},[["data"]]]', [[1]])));
  await report('frame_no_part', await framed(frame('[{"name":"n"},[]]', [])));
  // Through the bridge a large byte array goes framed and comes back framed: the same numbers, in
  // an ordinary array; a small one goes as JSON.
  const big = [];
  for (let i = 0; i < 5000; i++) big.push((i * 7) % 256);
  const back = await vorlanBridge.invoke('frame_echo', {name: 'big', data: big});
  await report('frame_round_trip', back.name + ' ' +
               (JSON.stringify(back.data) === JSON.stringify(big)) + ' ' + Array.isArray(back.data));
  await report('frame_small', JSON.stringify((await vorlanBridge.invoke('frame_echo',
                                                                        {name: 's', data: [1, 2, 3]})).data));
  // A cycle in a large array is refused in the words of JSON.stringify.
  const cyclic = big.slice();
  cyclic[4500] = cyclic;
  let refusal = '';
  try { JSON.stringify({name: 'c', data: cyclic}); } catch (error) {
    refusal = 'the call was not sent: its arguments cannot be written as JSON: ' + String(error);
  }
  await report('frame_cycle', (await outcome(vorlanBridge.invoke('frame_echo', {name: 'c', data: cyclic}))) ===
               'rejected ' + refusal);

  // An own page reads its own origin's pages.
  const own = new XMLHttpRequest();
  own.open('GET', '/common.js', false);
  own.send();
  await report('own_sync_xhr', own.status + ' ' + (own.responseText.indexOf('function report') >= 0));
  await report('own_alive', JSON.stringify(await vorlanBridge.invoke('echo', {still: 'here'})));
})().catch(failed);
)";

// A frame of the page's own origin: its own bridge, then its parent's.
constexpr const char* kSameOriginFrame = R"((async function () {
  var own;
  try {
    own = 'resolved ' + JSON.stringify(await vorlanBridge.invoke('echo', {from: 'a frame'}));
  } catch (error) {
    own = 'rejected ' + error;
  }
  var viaParent = JSON.stringify(
    await parent.vorlanBridge.invoke('echo', {from: 'a frame, through its parent'}));
  parent.postMessage({own: own, via_parent: viaParent}, '*');
})().catch(function (error) { parent.postMessage({own: 'failed ' + error}, '*'); });
)";

// Downloads from a frame, each save dialog answered as a person would: three cancelled with Escape
// (pressed once, then held down while the program is busy),
// then the dialog plugin's save dialog, then one saved to the file typed into it with links
// planted beside that file, then one cancelled by the harness once it has begun.
constexpr const char* kDownload = R"((async function () {
  const address = document.getElementById('attachment').href;
  async function download(answer, query) {
    const ended = vorlanBridge.invoke('expect_download', {answer: answer});
    const frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = address + query;
    document.body.appendChild(frame);
    await ended;
  }
  await download('escape', '?first');
  await download('escape-held', '?second');
  await download('escape-held', '?third');
  const answered = vorlanBridge.invoke('answer_dialog', {title: 'Save the report', answer: 'report.txt'});
  const chosen = await vorlanBridge.invoke('plugin:dialog|save', {title: 'Save the report'});
  await answered;
  await report('plugin_save', chosen);
  await vorlanBridge.invoke('plant_links', {name: 'kept.txt'});
  await download('kept.txt', '?fourth');
  await download('partial.txt', '/endless');
  await report('done', 'yes');
})().catch(failed);
)";

constexpr const char* kSameDocument = R"((async function () {
  window.marker = 'first';
  location.hash = 'refused';
  await vorlanBridge.invoke('await_refusal', {count: '1'});
  await report('hash', location.pathname + ' ' + location.hash + ' ' + window.marker);
  history.pushState(null, '', '/forbidden.html');
  await report('pushed', location.pathname + ' ' + window.marker);
  // Loading the pushed address is a navigation like any other, and it is refused.
  location.reload();
  await vorlanBridge.invoke('await_refusal', {count: '2'});
  await report('after_reload', location.pathname + ' ' + window.marker);
  await report('done', 'yes');
})().catch(failed);
)";

}  // namespace

// A policy hash covers every byte between the script tags, the first line break and the
// indentation included, so own_pages inserts this text unchanged; a hash must be taken from the
// same text. Strict mode matters: without it, writing to a frozen object fails silently and threw
// stays false. A frozen prototype gives 'true true', an ordinary one 'false false'. The script
// needs report, so common.js must be loaded before it. Its last step opens /unhashed.html, which
// carries on the run.
const char* const kHashedInlineScript = R"(
  'use strict';
  var threw = false;
  try { Object.prototype.polluted = 1; } catch (error) { threw = error instanceof TypeError; }
  report('frozen', Object.isFrozen(Object.prototype) + ' ' + threw)
    .then(function () { return report('hashed_inline', 'ran'); })
    .then(function () { location.href = '/unhashed.html'; })
    .catch(failed);
)";

// The origin must come without a slash at its end, since paths such as "/frame.html" are appended
// to it, and without a double quote, since it goes unescaped into src and href attributes. The map
// is built anew on each call and holds copies of the script texts. A path listed twice would keep
// just one of its entries, with no warning.
std::map<std::string, std::string> own_pages(const std::string& server_origin) {
  // Where a script looks up an element, the element stands before it: hostile.js reads the link
  // large_keyless and download.js the link attachment as soon as they run. Those links serve to
  // hand the server's origin to fixed script texts. For example, hostile.js appends
  // '?bytes=134217728' to the first, which is 128 MiB. same_origin_frame.html leaves out
  // common.js, so it has no report and answers by message to its parent. index.html has no script
  // at all and stays at "running".
  return {
      {"/common.js", kCommon},
      {"/bridge.html", scripted("bridge", "bridge.js")},
      {"/bridge.js", kBridge},
      {"/key.html", scripted("invocation key", "key.js")},
      {"/key.js", kKey},
      {"/nav.html", scripted("navigation", "nav.js")},
      {"/nav.js", kNav},
      {"/allowed.html", scripted("allowed", "allowed.js")},
      {"/allowed.js", kAllowed},
      {"/forbidden.html", scripted("forbidden", "forbidden.js")},
      {"/forbidden.js", kForbidden},
      {"/hashed.html", own_page("hashed inline script",
                                std::string("<script src=\"/common.js\"></script><script>") +
                                    kHashedInlineScript + "</script>")},
      {"/unhashed.html",
       own_page("inline script without a hash",
                "<script src=\"/common.js\"></script>"
                "<script>window.inlineRan = true; report('unhashed_inline', 'ran');</script>"
                "<script src=\"/unhashed_check.js\"></script>")},
      {"/unhashed_check.js", kUnhashedCheck},
      {"/frame_host.html",
       own_page("remote frame", "<iframe src=\"" + server_origin +
                                    "/frame.html\" width=\"600\" height=\"120\"></iframe>"
                                    "<script src=\"/common.js\"></script>"
                                    "<script src=\"/frame_host.js\"></script>")},
      {"/frame_host.js", kFrameHost},
      {"/handle.html", scripted("native handle", "handle.js")},
      {"/handle.js", kHandle},
      {"/hold.html", scripted("held call", "hold.js")},
      {"/hold.js", kHold},
      {"/persist.html", scripted("persistent profile", "persist.js")},
      {"/persist.js", kPersist},
      {"/revive.html", scripted("page process ended", "revive.js")},
      {"/revive.js", kRevive},
      {"/explode.html", scripted("panicking command", "explode.js")},
      {"/explode.js", kExplode},
      {"/index.html", own_page("index", "")},
      {"/hostile.html",
       own_page("hostile requests",
                "<iframe sandbox=\"allow-scripts\" src=\"" + server_origin +
                    "/sandboxed.html\" width=\"300\" height=\"60\"></iframe>"
                    "<iframe src=\"" +
                    server_origin +
                    "/foreign_read.html\" width=\"300\" height=\"60\"></iframe>"
                    "<a id=\"large_keyless\" hidden href=\"" +
                    server_origin +
                    "/large_keyless.html\"></a>"
                    "<script src=\"/common.js\"></script><script src=\"/hostile.js\"></script>")},
      {"/hostile.js", kHostile},
      {"/same_origin_frame.html",
       own_page("a frame of the same origin", "<script src=\"/same_origin_frame.js\"></script>")},
      {"/same_origin_frame.js", kSameOriginFrame},
      {"/download.html", own_page("downloads", "<p><a id=\"attachment\" href=\"" + server_origin +
                                                   "/attachment\">a file to download</a></p>"
                                                   "<script src=\"/common.js\"></script>"
                                                   "<script src=\"/download.js\"></script>")},
      {"/download.js", kDownload},
      {"/same_document.html", scripted("same-document navigations", "same_document.js")},
      {"/same_document.js", kSameDocument},
  };
}

// These pages are served by the harness's server, so a path such as /report leads back to it. They
// do not load common.js, and each carries the helpers it needs. remote.html makes the same call
// twice and awaits the 'before' report in between, which gives the server a moment to act before
// the second try. Each try ends as a text, 'allowed' or 'refused', so a refusal does not stop the
// script.
std::map<std::string, std::string> remote_pages() {
  // The sandbox without allow-same-origin gives a frame an opaque origin, so even its own server
  // is foreign to it; no-cors lets the report go out although the answer cannot be read. In
  // large_keyless.html the worker's source is the text of post, so post must not use the page's
  // variables, and the size is written in as a number: 134217728 bytes for the frame give 33554432
  // for the worker. A worker that does not start resolves with a message, so the parent still
  // hears. foreign_read.html uses a synchronous request because its refusal is thrown on the spot,
  // where catch can name it.
  return {
      {"/remote.html",
       R"(<!doctype html><html><head><meta charset="utf-8"><title>remote</title></head>
<body style="font: 18px sans-serif; margin: 2em"><h1>VORLAN end-to-end: remote page</h1>
<script>
async function tryEcho() {
  try {
    return 'allowed ' + JSON.stringify(await vorlanBridge.invoke('echo', {from: 'remote'}));
  } catch (error) {
    return 'refused ' + error;
  }
}
async function send(name, value) {
  await fetch('/report?name=' + encodeURIComponent(name), {method: 'POST', body: value});
}
(async function () {
  await send('before', await tryEcho());
  await send('after', await tryEcho());
  await send('done', 'yes');
})().catch(function (error) { return send('error', String(error)); });
</script></body></html>)"},
      {"/frame.html", R"(<!doctype html><html><head><meta charset="utf-8"></head><body>remote frame
<script>
(async function () {
  var outcome;
  try {
    outcome = 'allowed ' + JSON.stringify(await vorlanBridge.invoke('frame_probe', {}));
  } catch (error) {
    outcome = 'refused ' + error;
  }
  parent.postMessage(outcome, '*');
})();
</script></body></html>)"},
      // Reports go to the harness's server with a request that needs no answer.
      {"/sandboxed.html", R"(<!doctype html><html><head><meta charset="utf-8"></head><body>sandboxed
<script>
function send(name, value) {
  return fetch('/report?name=' + name, {method: 'POST', mode: 'no-cors', body: value});
}
async function raw(init) {
  try {
    const response = await fetch('ipc://localhost/echo', init);
    return response.status + ' ' + await response.text();
  } catch (error) {
    return 'failed ' + error;
  }
}
(async function () {
  await send('sandboxed_blob', await raw({method: 'POST', body: new Blob(['x'])}));
  Object.defineProperty(ArrayBuffer, Symbol.hasInstance, {value: function () { return true; }});
  var bridged;
  try {
    bridged = 'resolved ' + JSON.stringify(await vorlanBridge.invoke('echo', new Blob(['x'])));
  } catch (error) {
    bridged = 'rejected ' + error;
  }
  await send('sandboxed_bridge_blob', bridged);
})().catch(function (error) { return send('error', String(error)); });
</script></body></html>)"},
      // Posts a keyless body of `bytes` bytes to the bridge, then a quarter of that from a worker,
      // and tells its parent what came of each.
      {"/large_keyless.html",
       R"(<!doctype html><html><head><meta charset="utf-8"></head><body>large keyless bodies
<script>
var bytes = Number(new URLSearchParams(location.search).get('bytes'));
function post(body) {
  return fetch('ipc://localhost/echo', {method: 'POST', body: body}).then(function (response) {
    return response.text().then(function (text) { return response.status + ' ' + text; });
  }, function (error) { return 'failed ' + error; });
}
var workerSource = post.toString() + '; post(new Uint8Array(' + Math.floor(bytes / 4) + '))' +
  '.then(function (outcome) { postMessage(outcome); });';
(async function () {
  var frame = await post(new Uint8Array(bytes));
  var worker = await new Promise(function (resolve) {
    var running = new Worker(URL.createObjectURL(new Blob([workerSource])));
    running.onmessage = function (event) { resolve(event.data); };
    running.onerror = function (event) { resolve('the worker did not start: ' + event.message); };
  });
  parent.postMessage({frame: frame, worker: worker}, '*');
})();
</script></body></html>)"},
      {"/foreign_read.html",
       R"(<!doctype html><html><head><meta charset="utf-8"></head><body>foreign
<script>
var outcome;
try {
  var request = new XMLHttpRequest();
  request.open('GET', 'vorlan://localhost/common.js', false);
  request.send();
  outcome = 'read ' + request.status + ' ' + request.responseText.length;
} catch (error) {
  outcome = 'refused ' + error.name;
}
fetch('/report?name=foreign_sync_xhr', {method: 'POST', body: outcome});
</script></body></html>)"},
  };
}

}  // namespace vorlan::e2e

/*
 * Builds the scripts that a web view is given to run ahead of the page's own, as an ordered list.
 * The bridge among them is JavaScript text in two halves with the invoke key written between them.
 * When it runs, it defines window.vorlanBridge, a frozen object whose invoke posts a command to
 * the ipc scheme with the key in a header and gives a promise of the answer. It copies the
 * built-in functions it needs into local variables at that moment, so it protects the key only if
 * it runs before any page script.
 */
#include "webview/init_script.h"

#include "webview/protocol.h"

namespace vorlan::webview {
namespace {

// The bridge, written so that page script that runs later cannot reach the key or swap the
// functions it relies on: everything it uses is taken when it runs, ahead of the page.
constexpr std::string_view kBridgeHead = R"((function () {
  'use strict';
  var key = ')";

// Starts by closing the quote around the key. invoke sends buffers and views as raw bytes, reads a
// Blob into a buffer first, rejects a FormData and writes the rest as JSON: invoke('a b', {x: 1})
// posts {"x":1} under a%20b. Missing arguments become {}, and a value that JSON cannot express,
// such as a function, becomes null. `is` passes one '' because FormData's has demands an argument;
// the getters ignore it. In settle, status 204 gives a promise that never settles, an empty body
// counts as null, and any status that is not ok rejects with the parsed body.
constexpr std::string_view kBridgeTail = R"(';
  var post = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isView = ArrayBuffer.isView;
  var apply = Reflect.apply;
  var describe = Object.getOwnPropertyDescriptor;
  var encodeComponent = encodeURIComponent;
  var toText = String;
  var bare = Object.create.bind(Object, null);
  var prototypeOf = Object.getPrototypeOf;
  var plainPrototype = Object.prototype;
  var Pending = Promise;
  var then = Promise.prototype.then;
  var rejected = Promise.reject.bind(Promise);
  function getter(holder, name) {
    var property = holder && describe(holder.prototype, name);
    return property && property.get;
  }
  // The engine's own checks of what an object is, which a page cannot fool the way it can fool
  // instanceof: each throws for an object of any other kind.
  var bufferLength = getter(ArrayBuffer, 'byteLength');
  var blobSize = getter(window.Blob, 'size');
  var blobBytes = window.Blob && window.Blob.prototype.arrayBuffer;
  var formDataHas = window.FormData && window.FormData.prototype.has;
  function is(check, value) {
    if (!check || value === null || (typeof value !== 'object' && typeof value !== 'function')) {
      return false;
    }
    try {
      apply(check, value, ['']);
      return true;
    } catch (error) {
      return false;
    }
  }
  function encode(cmd) { return encodeComponent(toText(cmd)); }
  function settle(response) {
    if (response.status === 204) return new Pending(function () {});
    return response.text().then(function (text) {
      var value = text.length ? parse(text) : null;
      if (response.ok) return value;
      throw value;
    });
  }
  // `body` is a text or bytes (an ArrayBuffer or a view of one), never a Blob or a FormData: the
  // shell cannot read those from a request.
  function send(cmd, body, raw) {
    // The settings and headers have no prototype: fetch looks up every setting it knows and asks
    // the headers for an iterator, and on an ordinary object those lookups would reach getters
    // that a page may have put on Object.prototype, handing it the object that holds the key.
    var headers = bare();
    headers['Content-Type'] = raw ? 'application/octet-stream' : 'application/json';
    headers['Vorlan-Invoke-Key'] = key;
    var init = bare();
    init.method = 'POST';
    init.headers = headers;
    init.body = body;
    return apply(then, post('ipc://localhost/' + encode(cmd), init), [settle]);
  }
  function json(cmd, args) {
    var text;
    try {
      text = stringify(args === undefined ? {} : args);
    } catch (error) {
      return rejected('the call was not sent: its arguments cannot be written as JSON: ' +
                      toText(error));
    }
    return send(cmd, text === undefined ? 'null' : text, false);
  }
  function invoke(cmd, args) {
    // An ordinary object goes as JSON without the checks below, each of which costs it a thrown
    // exception. Whatever its prototype claims, it is only ever written as text, never handed to
    // fetch as it is.
    if (args === undefined || args === null || typeof args !== 'object') return json(cmd, args);
    var prototype;
    try {
      prototype = prototypeOf(args);
    } catch (error) {
      return json(cmd, args);  // a proxy whose trap throws: JSON is all it can be
    }
    if (prototype === plainPrototype || prototype === null) return json(cmd, args);
    if (isView(args) || is(bufferLength, args)) return send(cmd, args, true);
    if (is(blobSize, args)) {
      // A Blob or a File goes as its bytes.
      return apply(then, apply(blobBytes, args, []), [function (bytes) {
        if (!is(bufferLength, bytes)) throw 'the call was not sent: the Blob could not be read';
        return send(cmd, bytes, true);
      }]);
    }
    if (is(formDataHas, args)) {
      return rejected('the call was not sent: a FormData cannot be the arguments of a command; ' +
                      'pass an object or bytes');
    }
    return json(cmd, args);
  }
  Object.defineProperty(window, 'vorlanBridge', {
    value: Object.freeze({invoke: invoke}),
    enumerable: false,
    configurable: false,
    writable: false
  });
})();
)";

// The script spells these four values out, as a raw string cannot take in C++ constants. Changing
// one in the protocol header stops the build here until the script is changed with it.
static_assert(kStatusReleased == 204);
static_assert(kInvokeKeyHeader == "Vorlan-Invoke-Key");
static_assert(kRawContentType == "application/octet-stream");
static_assert(kJsonContentType == "application/json");

}  // namespace

// On a frozen prototype, adding or replacing a property fails, silently or with a TypeError in
// strict mode. The same then holds for assigning an inherited name, such as toString, to an
// ordinary object.
std::string_view freeze_prototype_script() { return "Object.freeze(Object.prototype);"; }

// The key goes between single quotes as it is, without escaping, so it must not hold a quote, a
// backslash or a line break: the text would no longer parse as the script intended.
std::string bridge_script(std::string_view invoke_key) {
  std::string script;
  script.reserve(kBridgeHead.size() + invoke_key.size() + kBridgeTail.size());
  script.append(kBridgeHead).append(invoke_key).append(kBridgeTail);
  return script;
}

// The order of the result is the order the scripts are meant to run in: the freeze, the bridge,
// the global API scripts, then the plugin scripts, so the later ones can count on the bridge. The
// two spans are copied and need not outlive the call.
std::vector<std::string> compose_init_scripts(bool freeze_prototype, std::string_view invoke_key,
                                              std::span<const std::string> global_api_scripts,
                                              std::span<const std::string> plugin_scripts) {
  std::vector<std::string> scripts;
  scripts.reserve(2 + global_api_scripts.size() + plugin_scripts.size());
  // Without the freeze an empty script takes its place, so the bridge is at index 1 either way.
  scripts.emplace_back(freeze_prototype ? freeze_prototype_script() : std::string_view());
  scripts.push_back(bridge_script(invoke_key));
  scripts.insert(scripts.end(), global_api_scripts.begin(), global_api_scripts.end());
  scripts.insert(scripts.end(), plugin_scripts.begin(), plugin_scripts.end());
  return scripts;
}

}  // namespace vorlan::webview

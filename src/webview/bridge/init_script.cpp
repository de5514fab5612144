/*
 * Builds the JavaScript that gives a page its way to call the shell, and puts it in order with the
 * other start-up scripts. The bridge is one closure, made by setting the invoke key between two
 * string literals; the key and the captured functions live in that closure, and the page gets only
 * a frozen object with invoke. A call goes out as a POST carrying JSON, raw bytes or a frame, and
 * the reply comes back as a promise. The C++ functions keep no state. The order of the list
 * matters: the bridge has to run before any script that could replace what it captures.
 */
#include "webview/bridge/init_script.h"

#include "webview/bridge/ipc.h"
#include "webview/protocol.h"

namespace vorlan::webview {
namespace {

// The bridge, written so that page script that runs later cannot reach the key or swap the
// functions it relies on: everything it uses is taken when it runs, ahead of the page.
constexpr std::string_view kBridgeHead = R"((function () {
  'use strict';
  var key = ')";

// Begins with the quote that closes the key, so nothing may stand before it, not even a line
// break. In the script, invoke sends bytes as they are, reads a Blob into an ArrayBuffer first,
// rejects a FormData and hands the rest to json. Take an object whose member a is an array of 1024
// zeros: serialise writes {"a":null} and keeps one part, the framed JSON [{"a":null},[["a"]]] has
// 20 bytes, the head 12, and the body 12 + 20 + 1024 = 1056. Captured prototype methods are called
// through the captured apply, so no lookup reaches a prototype the page has changed.
constexpr std::string_view kBridgeTail = R"(';
  var post = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isView = ArrayBuffer.isView;
  var isArray = Array.isArray;
  var apply = Reflect.apply;
  var reflectGet = Reflect.get;
  var describe = Object.getOwnPropertyDescriptor;
  var ownKeys = Reflect.ownKeys;
  var setPrototypeOf = Object.setPrototypeOf;
  var defineProperty = Object.defineProperty;
  var mapArray = Array.prototype.map;
  var encodeComponent = encodeURIComponent;
  var toText = String;
  var bare = Object.create.bind(Object, null);
  var prototypeOf = Object.getPrototypeOf;
  var plainPrototype = Object.prototype;
  var Pending = Promise;
  var then = Promise.prototype.then;
  var rejected = Promise.reject.bind(Promise);
  var Bytes = Uint8Array;
  var Buffer = ArrayBuffer;
  var StandIn = Proxy;
  var setBytes = Uint8Array.prototype.set;
  var encodeText = TextEncoder.prototype.encode;
  var encoder = new TextEncoder();
  var decodeText = TextDecoder.prototype.decode;
  var decoder = new TextDecoder();
  function getter(holder, name) {
    var property = holder && describe(holder.prototype, name);
    return property && property.get;
  }
  // The engine's own checks of what an object is, which a page cannot fool the way it can fool
  // instanceof: each throws for an object of any other kind.
  var bufferLength = getter(ArrayBuffer, 'byteLength');
  var bytesLength = getter(prototypeOf(Uint8Array), 'length');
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
  // An array of our own: with no prototype, filling it cannot reach setters a page has put on the
  // prototypes.
  function list() {
    var made = [];
    setPrototypeOf(made, null);
    return made;
  }
  function encode(cmd) { return encodeComponent(toText(cmd)); }

  // --- Frames: JSON with its large byte arrays carried as bytes beside it ---
  // json size, part count, each part's size (unsigned 32-bit, little-endian); the JSON
  // [value, places]; the parts. `places` gives the path from `value` to the null that stands for
  // each part.
  var FRAME_MIN_BYTES = 1024;
  var MAX_BODY_BYTES = 268435456;
  var TOO_LARGE = 'the call was refused: its arguments are larger than 256 MiB';
  function putNumber(bytes, at, number) {
    bytes[at] = number & 255;
    bytes[at + 1] = (number >>> 8) & 255;
    bytes[at + 2] = (number >>> 16) & 255;
    bytes[at + 3] = (number >>> 24) & 255;
  }
  function numberAt(bytes, at) {
    return (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;
  }
  // A lone large part is scanned into the end of a buffer with ROOM bytes before it, where the head
  // and the JSON go when they fit: the body is then that buffer, with no copy of the part.
  var ROOM = 65536;
  var ROOMY_BYTES = 1048576;
  function frame(json, parts, roomy) {
    var jsonSize = apply(bytesLength, json, []);
    var head = 8 + 4 * parts.length;
    var size = head + jsonSize;
    for (var i = 0; i < parts.length; i++) size += apply(bytesLength, parts[i], []);
    if (parts.length === 1 && roomy !== null && head + jsonSize <= ROOM) {
      var start = ROOM - head - jsonSize;
      var whole = new Bytes(roomy, start, size);
      putNumber(whole, 0, jsonSize);
      putNumber(whole, 4, 1);
      putNumber(whole, 8, size - head - jsonSize);
      apply(setBytes, whole, [json, head]);
      return whole;
    }
    var body = new Bytes(size);
    putNumber(body, 0, jsonSize);
    putNumber(body, 4, parts.length);
    apply(setBytes, body, [json, head]);
    var at = head + jsonSize;
    for (var k = 0; k < parts.length; k++) {
      var partSize = apply(bytesLength, parts[k], []);
      putNumber(body, 8 + 4 * k, partSize);
      apply(setBytes, body, [parts[k], at]);
      at += partSize;
    }
    return body;
  }
  // The ordinary array of the numbers in `bytes`, as JSON.parse would have made it. Array's map
  // applied to the bytes defines each element (no setter of the page's is called) and reads only
  // the bytes and their length, which is given its own value so that no getter of the page's is
  // asked for it either; it is also the quickest way the engine has to make a large array.
  function numbersOf(bytes, size) {
    var length = bare();
    length.value = size;
    defineProperty(bytes, 'length', length);
    return apply(mapArray, bytes, [same]);
  }
  function same(value) { return value; }
  // The page's value of a framed reply: the JSON's value with each part put back, where its path
  // says, as the array of numbers it stands for.
  function unframe(buffer) {
    var body = new Bytes(buffer);
    var jsonSize = numberAt(body, 0);
    var count = numberAt(body, 4);
    var at = 8 + 4 * count;
    var document = parse(apply(decodeText, decoder, [new Bytes(buffer, at, jsonSize)]));
    var value = document[0];
    var places = document[1];
    at += jsonSize;
    for (var i = 0; i < count; i++) {
      var size = numberAt(body, 8 + 4 * i);
      var numbers = numbersOf(new Bytes(buffer, at, size), size);
      at += size;
      var path = places[i];
      if (path.length === 0) {
        value = numbers;
        continue;
      }
      var holder = value;
      for (var step = 0; step < path.length - 1; step++) holder = holder[path[step]];
      holder[path[path.length - 1]] = numbers;
    }
    return value;
  }
  // A typed array, an ArrayBuffer or a DataView inside the arguments is not framed: JSON.stringify
  // writes it as an object (of numbered members, or {}), which a command reads as no byte array and
  // refuses, as it always has; sending its bytes would turn that refusal into a success. Only
  // arguments that are themselves bytes go raw (invoke, below).
  //
  // Written whole, a typed array costs a member of text for each of its elements: minutes and
  // gigabytes for tens of MiB, only for the command to refuse it. So it is written as the object of
  // its first element alone ({"0": first}; an empty one as it is): still an object, whose members
  // begin as the whole one's do, so that every command refuses it with the same message (an object
  // of options stops at its member "0" either way), and a BigInt element fails to be written as it
  // did. Members that a page added to the typed array itself are left out with its elements.
  function shortened(view) {
    var length;
    try {
      length = apply(bytesLength, view, []);
    } catch (error) {
      return view;  // a DataView: it has no members to write
    }
    if (length === 0) return view;
    var first = bare();
    first[0] = view[0];
    return first;
  }
  // JSON.stringify(args), except that each member of the arguments object that is exactly a byte
  // array (an array whose elements are all numbers that are whole and 0 to 255) of at least
  // FRAME_MIN_BYTES elements is written as null, its bytes kept as a part, and that each typed array
  // is shortened (above). Everything is read as JSON.stringify reads it, once and in its order (an
  // array's length, then each element); only the length of a member array too short to be a part
  // is read once more, which a proxy alone could tell. An array that turns out not to be bytes is
  // handed on behind a stand-in that answers what has been read and reads the rest when asked, so
  // JSON.stringify writes it as it would have.
  // Gives {text, names, parts, partsTextSize, roomy}: names and parts are null when there is no
  // part; partsTextSize is how many more bytes of JSON the parts would have taken written as arrays
  // in the place of their nulls; roomy is the buffer of the first part of ROOMY_BYTES or more, or
  // null.
  function serialise(args) {
    var started = false;
    var root = null;
    var names = null;  // made at the first part: most calls have none
    var parts = null;
    var partsTextSize = 0;
    var roomy = null;  // the buffer of the first large part, with room before it
    var openArray = null;
    var openStandIn = null;
    // `read` elements have been read: the last of them is `last`, those before it are in `bytes`.
    function standIn(array, length, bytes, read, last) {
      var handler = bare();
      handler.get = function (target, property) {
        if (property === 'length') return length;
        if (typeof property === 'string') {
          var index = +property;
          if (index >= 0 && index < read && index % 1 === 0) {
            return index === read - 1 ? last : bytes[index];
          }
        }
        return reflectGet(array, property);
      };
      openArray = array;
      openStandIn = new StandIn([], handler);
      return openStandIn;
    }
    function replacer(key, value) {
      if (value !== null && typeof value === 'object' && isView(value)) {
        started = true;
        return shortened(value);
      }
      if (!started) {
        started = true;
        if (value !== null && typeof value === 'object' && !isArray(value)) root = value;
        return value;
      }
      // Another sight of the array behind the stand-in, inside itself: JSON.stringify must meet
      // the stand-in again to know the cycle for what it is.
      if (this !== root) return openArray !== null && value === openArray ? openStandIn : value;
      openArray = openStandIn = null;
      if (!isArray(value)) return value;
      var length = value.length;
      if (typeof length !== 'number' || !(length >= FRAME_MIN_BYTES)) return value;
      if (length > MAX_BODY_BYTES || length % 1 !== 0) return standIn(value, length, null, 0, null);
      var store = length >= ROOMY_BYTES && roomy === null ? new Buffer(ROOM + length) : null;
      var bytes = store === null ? new Bytes(length) : new Bytes(store, ROOM, length);
      var textSize = length + 1;  // the brackets and the commas
      for (var i = 0; i < length; i++) {
        var element = value[i];
        if (typeof element !== 'number' || !(element >= 0 && element <= 255) || element % 1 !== 0) {
          return standIn(value, length, bytes, i + 1, element);
        }
        bytes[i] = element;
        textSize += element < 10 ? 1 : element < 100 ? 2 : 3;
      }
      if (names === null) {
        names = list();
        parts = list();
      }
      names[names.length] = key;
      parts[parts.length] = bytes;
      if (store !== null) roomy = store;
      partsTextSize += textSize - 4;  // in the place of null
      return null;
    }
    var text = stringify(args, replacer);
    return {text: text, names: names, parts: parts, partsTextSize: partsTextSize, roomy: roomy};
  }
  function settle(response) {
    if (response.status === 204) return new Pending(function () {});
    if (response.ok && response.headers.get('Content-Type') === 'application/vnd.vorlan.framed') {
      return response.arrayBuffer().then(unframe);
    }
    return response.text().then(function (text) {
      var value = text.length ? parse(text) : null;
      if (response.ok) return value;
      throw value;
    });
  }
  // `body` is a text or bytes (an ArrayBuffer or a view of one), never a Blob or a FormData: the
  // shell cannot read those from a request.
  function send(cmd, body, type) {
    // The settings and headers have no prototype: fetch looks up every setting it knows and asks
    // the headers for an iterator, and on an ordinary object those lookups would reach getters
    // that a page may have put on Object.prototype, handing it the object that holds the key.
    var headers = bare();
    headers['Content-Type'] = type;
    headers['Vorlan-Invoke-Key'] = key;
    var init = bare();
    init.method = 'POST';
    init.headers = headers;
    init.body = body;
    return apply(then, post('ipc://localhost/' + encode(cmd), init), [settle]);
  }
  // A value that JSON.stringify writes, or leaves out, without looking into it or calling anything.
  function isSimple(value) {
    var kind = typeof value;
    return value === null || (kind !== 'object' && kind !== 'function' && kind !== 'bigint');
  }
  // Whether JSON.stringify may meet a value that the replacer of serialise changes (an array worth a
  // frame, a typed array at any depth): whether the arguments are anything but an object whose own
  // enumerable members are simple values, known without running the page's code (no getter, no
  // toJSON). Only arguments that may hold one pay for the replacer, which the engine calls for every
  // value it writes, some ten times the engine's own cost for large nested arrays: the usual call,
  // of texts and numbers, is written by the engine alone. This asks what an ordinary object holds
  // and calls none of the page's functions; only a proxy could tell that it was asked.
  function needsReplacer(args) {
    if (isSimple(args)) return false;
    if (typeof args !== 'object') return true;  // a toJSON of the page's may give anything
    try {
      if (isArray(args) || isView(args) || 'toJSON' in args) return true;
      var keys = ownKeys(args);
      for (var i = 0; i < keys.length; i++) {
        var property = typeof keys[i] === 'string' ? describe(args, keys[i]) : undefined;
        if (!property || !property.enumerable) continue;
        if (!('value' in property) || !isSimple(property.value)) return true;
      }
      return false;
    } catch (error) {
      return true;  // a revoked proxy: JSON.stringify says what is wrong, in its words
    }
  }
  function json(cmd, args) {
    var written;
    try {
      if (args === undefined) args = {};
      written = needsReplacer(args) ? serialise(args) : {text: stringify(args), parts: null};
    } catch (error) {
      return rejected('the call was not sent: its arguments cannot be written as JSON: ' +
                      toText(error));
    }
    var text = written.text;
    // The shell refuses a body over its limit once it holds the whole of it: arguments of that size
    // are refused here instead, as the shell would refuse them, framed or not.
    if (written.parts === null) {
      if (text === undefined) text = 'null';
      // Each UTF-16 unit of the text takes one to three bytes of UTF-8: only a text in between is
      // measured, and then its bytes are what is sent.
      if (text.length > MAX_BODY_BYTES) return rejected(TOO_LARGE);
      if (text.length <= MAX_BODY_BYTES / 3) return send(cmd, text, 'application/json');
      var bytes = apply(encodeText, encoder, [text]);
      if (apply(bytesLength, bytes, []) > MAX_BODY_BYTES) return rejected(TOO_LARGE);
      return send(cmd, bytes, 'application/json');
    }
    var textBytes = apply(encodeText, encoder, [text]);
    if (apply(bytesLength, textBytes, []) + written.partsTextSize > MAX_BODY_BYTES) {
      return rejected(TOO_LARGE);
    }
    var places = '';
    for (var i = 0; i < written.names.length; i++) {
      places += (i ? ',[' : '[') + stringify(written.names[i]) + ']';
    }
    var framedJson = apply(encodeText, encoder, ['[' + text + ',[' + places + ']]']);
    return send(cmd, frame(framedJson, written.parts, written.roomy),
                'application/vnd.vorlan.framed');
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
    if (isView(args) || is(bufferLength, args)) return send(cmd, args, 'application/octet-stream');
    if (is(blobSize, args)) {
      // A Blob or a File goes as its bytes.
      return apply(then, apply(blobBytes, args, []), [function (bytes) {
        if (!is(bufferLength, bytes)) throw 'the call was not sent: the Blob could not be read';
        return send(cmd, bytes, 'application/octet-stream');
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

// The script is a string literal and cannot use the C++ constants, so these assertions tie its
// written-out copies to them: change one side and the build stops until the other follows. For
// this status, settle returns a promise that never resolves or rejects, so the caller's callbacks
// do not run. Under another number, an empty successful reply would be taken as text and resolve
// to null.
static_assert(kStatusReleased == 204);
// The header in which send puts the key on each request, whatever form the body has. The
// comparison is exact, letter case included, although HTTP itself ignores case in header names.
static_assert(kInvokeKeyHeader == "Vorlan-Invoke-Key");
// Sent when the arguments are themselves bytes: a typed array, a DataView, an ArrayBuffer, or a
// Blob once it has been read. The type has to be set by hand, because fetch adds none for a body
// of plain bytes. A typed array inside an object does not take this path; it is written into the
// JSON in shortened form.
static_assert(kRawContentType == "application/octet-stream");
// Sent for arguments without a part, both when the body is a string and when a long text was
// encoded first to measure it. Left to itself, fetch would label a string body as plain text.
// Undefined arguments go out as {}, and arguments that JSON.stringify leaves out, such as a
// function, as null.
static_assert(kJsonContentType == "application/json");
// Used both ways: json labels a framed call with it, and settle looks for it on a reply before
// unframing. Settle compares the whole header value, so a reply that added a parameter after the
// type would not match; its body would be read as text and given to JSON.parse, which fails on the
// binary head. A reply must also have a success status to be unframed.
static_assert(kFramedContentType == "application/vnd.vorlan.framed");
// The shortest member array that the replacer turns into a part. An array of 1023 byte values
// stays in the JSON text, one of 1024 becomes null with its bytes beside it. The bound applies to
// direct members of the arguments object only; an array nested deeper is written as text whatever
// its length.
static_assert(kFrameMinBytes == 1024);
// 256 * 1024 * 1024. A plain text of at most a third of this, 89478485 UTF-16 units, is sent
// unmeasured, since at three bytes a unit it comes to 268435455. A framed call is measured as if
// its parts were written out in JSON: 100000000 elements of 200 add 3 digits each and 100000001
// brackets and commas, less 4 for the null, so 399999997 bytes, and the call is refused although
// its frame would hold about 100 MB.
static_assert(kMaxIpcBodyBytes == 268435456);

}  // namespace

// Once this has run, no script can add, replace or remove a property of Object.prototype. It has a
// side effect on ordinary page code: assigning to an inherited name, as in item.toString = f, no
// longer creates an own property on the item; it is ignored, or throws in strict mode. The view is
// of a string literal, so it stays valid for the whole run.
std::string_view freeze_prototype_script() { return "Object.freeze(Object.prototype);"; }

// The key goes in exactly as given, with no escaping, so it must be able to stand between single
// quotes in JavaScript: no single quote, backslash or line break. Otherwise the script would fail
// to parse, or hold a key other than the one passed in. The returned text contains the key and
// should be handled as the key is.
std::string bridge_script(std::string_view invoke_key) {
  std::string script;
  // The exact final length, so the three appends below fill one allocation.
  script.reserve(kBridgeHead.size() + invoke_key.size() + kBridgeTail.size());
  // The head ends just after an opening quote and the tail starts with the closing one, so the key
  // abc gives var key = 'abc'; and the three pieces fit together in this order only.
  script.append(kBridgeHead).append(invoke_key).append(kBridgeTail);
  return script;
}

// Gives the scripts in the order they are meant to run: the freeze, the bridge, the global API
// scripts, the plugin scripts. The first two places are there whatever the arguments, so the
// bridge is at index 1 even when nothing is frozen. With freeze_prototype false, two API scripts
// and one plugin script, the list has five entries, the first of them empty. The result owns
// copies of the texts, so the spans need to last only for the call.
std::vector<std::string> compose_init_scripts(bool freeze_prototype, std::string_view invoke_key,
                                              std::span<const std::string> global_api_scripts,
                                              std::span<const std::string> plugin_scripts) {
  std::vector<std::string> scripts;
  // The 2 counts the freeze entry, present even when empty, and the bridge. With the full count
  // reserved, no later insertion moves the strings already in place.
  scripts.reserve(2 + global_api_scripts.size() + plugin_scripts.size());
  // Both branches are string views, and the conversion from a view to std::string is explicit,
  // which is why this is emplace_back: push_back would not compile here. When the freeze is wanted
  // it comes first, so that the scripts after it already run with the prototype fixed.
  scripts.emplace_back(freeze_prototype ? freeze_prototype_script() : std::string_view());
  // Ahead of the API and plugin scripts, because the bridge takes fetch, JSON, Promise and the
  // rest as it finds them when it runs. Placed later, it could capture replacements that one of
  // those scripts had installed. They in turn find window.vorlanBridge already defined.
  scripts.push_back(bridge_script(invoke_key));
  // Copied in the order given; an empty span adds nothing.
  scripts.insert(scripts.end(), global_api_scripts.begin(), global_api_scripts.end());
  // Last, so a plugin script can rely on what the global API scripts have set up. Among themselves
  // the plugin scripts keep the caller's order, which decides which of them sees the other's
  // changes.
  scripts.insert(scripts.end(), plugin_scripts.begin(), plugin_scripts.end());
  return scripts;
}

}  // namespace vorlan::webview

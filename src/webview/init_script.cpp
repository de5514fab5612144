#include "webview/init_script.h"

#include "webview/protocol.h"

namespace vorlan::webview {
namespace {

// The bridge, written so that page script that runs later cannot reach the key or swap the
// functions it relies on: everything it uses is taken when it runs, ahead of the page.
constexpr std::string_view kBridgeHead = R"((function () {
  'use strict';
  var key = ')";

constexpr std::string_view kBridgeTail = R"(';
  var post = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isView = ArrayBuffer.isView;
  var encodeComponent = encodeURIComponent;
  var toText = String;
  var bare = Object.create.bind(Object, null);
  function encode(cmd) { return encodeComponent(toText(cmd)); }
  var Pending = Promise;
  function settle(response) {
    if (response.status === 204) return new Pending(function () {});
    return response.text().then(function (text) {
      var value = text.length ? parse(text) : null;
      if (response.ok) return value;
      throw value;
    });
  }
  function invoke(cmd, args) {
    var raw = args instanceof ArrayBuffer || isView(args);
    // The settings and headers have no prototype: fetch looks up every setting it knows and asks
    // the headers for an iterator, and on an ordinary object those lookups would reach getters
    // that a page may have put on Object.prototype, handing it the object that holds the key.
    var headers = bare();
    headers['Content-Type'] = raw ? 'application/octet-stream' : 'application/json';
    headers['Vorlan-Invoke-Key'] = key;
    var init = bare();
    init.method = 'POST';
    init.headers = headers;
    init.body = raw ? args : stringify(args === undefined ? {} : args);
    return post('ipc://localhost/' + encode(cmd), init).then(settle);
  }
  Object.defineProperty(window, 'vorlanBridge', {
    value: Object.freeze({invoke: invoke}),
    enumerable: false,
    configurable: false,
    writable: false
  });
})();
)";

static_assert(kStatusReleased == 204);
static_assert(kInvokeKeyHeader == "Vorlan-Invoke-Key");
static_assert(kRawContentType == "application/octet-stream");
static_assert(kJsonContentType == "application/json");

}  // namespace

std::string_view freeze_prototype_script() { return "Object.freeze(Object.prototype);"; }

std::string bridge_script(std::string_view invoke_key) {
  std::string script;
  script.reserve(kBridgeHead.size() + invoke_key.size() + kBridgeTail.size());
  script.append(kBridgeHead).append(invoke_key).append(kBridgeTail);
  return script;
}

std::vector<std::string> compose_init_scripts(bool freeze_prototype, std::string_view invoke_key,
                                              std::span<const std::string> global_api_scripts,
                                              std::span<const std::string> plugin_scripts) {
  std::vector<std::string> scripts;
  scripts.reserve(2 + global_api_scripts.size() + plugin_scripts.size());
  scripts.emplace_back(freeze_prototype ? freeze_prototype_script() : std::string_view());
  scripts.push_back(bridge_script(invoke_key));
  scripts.insert(scripts.end(), global_api_scripts.begin(), global_api_scripts.end());
  scripts.insert(scripts.end(), plugin_scripts.begin(), plugin_scripts.end());
  return scripts;
}

}  // namespace vorlan::webview

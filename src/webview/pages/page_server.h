#pragma once

// Serving the shell's own pages on its own scheme, with a content security policy per response.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/pages/assets.h"

namespace vorlan::webview {

// Written in a page where a nonce belongs, such as <script nonce="__VORLAN_SCRIPT_NONCE__">. Each
// occurrence is replaced, in every response, by a fresh nonce that the policy header then allows.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VORLAN_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VORLAN_STYLE_NONCE__";

struct ServedPage {
  std::string key;             // the asset key that was served ("/index.html")
  std::string content_type{};  // MIME type from the key's extension; text types are UTF-8
  std::vector<std::uint8_t> body{};
  // The value of the Content-Security-Policy header; absent: send none.
  std::optional<std::string> content_security_policy{};
};

// Gives a nonce: by default eight bytes of the system's random source (random_u64).
using NonceSource = std::function<std::uint64_t()>;

// Answers a request for `request_path` (the URL's path as the engine gives it, percent-encoded).
// The path loses its leading "/" (empty becomes "index.html") and is percent-decoded; then the
// keys made of the path, the path + ".html", the path + "/index.html" and "index.html" are tried in
// that order, each with one leading "/", and the first that the provider has is served. Nothing
// when none is there.
//
// A key served as HTML (ending in ".html" or ".htm") is served as UTF-8 text (invalid sequences
// replaced by U+FFFD) with its nonce placeholders replaced, each by a fresh nonce, and, when
// `configured_policy` is given, that policy amended for this response (add_csp_sources): script-src
// with the script nonces and the page's script hashes, style-src with the style nonces and its
// style hashes. Other keys are served as stored, without a policy. Any thread.
std::optional<ServedPage> serve_page(const AssetProvider& provider, std::string_view request_path,
                                     const std::optional<std::string>& configured_policy,
                                     const NonceSource& next_nonce);

// Whether the own scheme answers a request with this Origin header (empty when absent), where
// `for_the_window` tells whether a request without one loads the main document of its web view, or
// is a load of the own page that its main frame shows. The engine sends an Origin with every
// request whose response the page may read (fetch and XHR, synchronous ones included): only its
// own origin (kPageOrigin) is answered, so a page of another origin, or a sandboxed frame ("null"),
// never reads an own page. A request without one is a navigation, or a load whose response the
// page uses but cannot read (a script, a style, an image): it is answered only for the window, so
// an own page never shows in a frame of another origin's page (the engine enforces neither
// frame-ancestors nor X-Frame-Options for this scheme), nor serves as its script or image. Any
// thread.
bool page_request_admitted(std::string_view origin, bool for_the_window);

// The MIME type served for an asset key, from its extension ("application/octet-stream" when
// unknown).
std::string_view content_type_for(std::string_view key);

}  // namespace vorlan::webview

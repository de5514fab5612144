/*
 * Answers a request for one of the shell's pages from the asset provider. serve_page turns the URL
 * path into a few candidate keys and takes the first one stored. HTML goes through serve_html,
 * which writes fresh nonces into the page and builds a policy naming those same nonces, so body
 * and header belong together and must not be reused for another response. Other assets pass
 * through unchanged.
 */
#include "webview/pages/page_server.h"

#include <string>

#include "json/utf8.h"
#include "url/code_points.h"
#include "webview/pages/csp.h"
#include "webview/protocol.h"

namespace vorlan::webview {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string with_leading_slash(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return "/" + std::string(path);
}

// Replaces every occurrence of `placeholder` by a fresh nonce; gives the nonce sources.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder,
                                     const NonceSource& next_nonce) {
  // With nonces 7 and 9 for two placeholders, the page gets 7 and 9 and the result is 'nonce-7'
  // and 'nonce-9', in page order.
  std::vector<std::string> sources;
  std::size_t at = 0;
  while ((at = page.find(placeholder, at)) != std::string::npos) {
    const std::string nonce = std::to_string(next_nonce());
    page.replace(at, placeholder.size(), nonce);
    // Resumes behind the nonce just written; its length differs from the placeholder's.
    at += nonce.size();
    sources.push_back("'nonce-" + nonce + "'");
  }
  return sources;
}

ServedPage serve_html(const AssetProvider& provider, std::string key,
                      const std::vector<std::uint8_t>& stored,
                      const std::optional<std::string>& configured_policy,
                      const NonceSource& next_nonce) {
  std::string page = json::to_utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));

  std::vector<std::string> script_hashes;
  std::vector<std::string> style_hashes;
  for (CspHash& hash : provider.csp_hashes(key)) {
    (hash.directive == CspDirective::script ? script_hashes : style_hashes)
        .push_back(std::move(hash.source));
  }
  const std::vector<std::string> script_nonces =
      fill_nonces(page, kScriptNoncePlaceholder, next_nonce);
  const std::vector<std::string> style_nonces =
      fill_nonces(page, kStyleNoncePlaceholder, next_nonce);

  ServedPage served;
  // Must come before the next line, which moves the key away.
  served.content_type = std::string(content_type_for(key));
  served.key = std::move(key);
  served.body.assign(page.begin(), page.end());
  // The placeholders are filled even when no policy is configured; then no header is sent.
  if (configured_policy) {
    CspPolicy policy = parse_csp(*configured_policy);
    add_csp_sources(policy, "script-src", script_nonces, script_hashes);
    add_csp_sources(policy, "style-src", style_nonces, style_hashes);
    served.content_security_policy = serialize_csp(policy);
  }
  return served;
}

}  // namespace

// A present Origin decides alone: "null" is not empty, so it is refused even when for_the_window
// is true.
bool page_request_admitted(std::string_view origin, bool for_the_window) {
  return origin.empty() ? for_the_window : origin == kPageOrigin;
}

std::string_view content_type_for(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},     {".htm", "text/html"},
      {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},       {".json", "application/json"},
      {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".ico", "image/x-icon"},   {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},    {".webp", "image/webp"},
      {".woff2", "font/woff2"},   {".wasm", "application/wasm"},
      {".txt", "text/plain"},     {".webmanifest", "application/manifest+json"},
  };
  // The dot is part of each suffix, so ".js" does not match "a.mjs" and the order of the table
  // does not matter. Case counts: "/A.HTML" gets the fallback type.
  for (const Type& type : kTypes) {
    if (ends_with(key, type.extension)) return type.mime;
  }
  return "application/octet-stream";
}

std::optional<ServedPage> serve_page(const AssetProvider& provider, std::string_view request_path,
                                     const std::optional<std::string>& configured_policy,
                                     const NonceSource& next_nonce) {
  // Decoding comes before the slash is removed, so "%2Fa" and "/a" both become "a".
  std::string path = url::percent_decode(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // "/docs/a%20b" tries "/docs/a b", "/docs/a b.html", "/docs/a b/index.html" and "/index.html".
  // Because of the last, a path that matches nothing is answered with the start page, as HTML,
  // whatever its extension.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = with_leading_slash(candidate);
    std::optional<std::vector<std::uint8_t>> stored = provider.get(key);
    if (!stored) continue;
    if (content_type_for(key) == "text/html") {
      return serve_html(provider, std::move(key), *stored, configured_policy, next_nonce);
    }
    ServedPage served;
    served.content_type = std::string(content_type_for(key));
    served.key = std::move(key);
    served.body = std::move(*stored);
    return served;
  }
  return std::nullopt;
}

}  // namespace vorlan::webview

#pragma once

// URL records, the URL parser and the URL serializer: https://url.spec.whatwg.org/
//
// A Url is a plain value: copy it freely. Parsing and serialising keep no state, so any thread may
// call them on values of its own.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "url/host.h"
#include "url/parse_error.h"

namespace vorlan::url {

// https://url.spec.whatwg.org/#concept-url. Every string is ASCII when it comes from the parser:
// what the URL rules do not allow as it is, they percent-encode.
struct Url {
  std::string scheme;  // lower case, without the colon
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // null when absent or equal to the scheme's default
  // Either an opaque path ("mailto:x" has the opaque path "x") or a list of segments.
  std::variant<std::string, std::vector<std::string>> path = std::vector<std::string>{};
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  bool operator==(const Url&) const = default;
};

// Parses UTF-8 text with the basic URL parser, without a base URL or with `base`. Ill-formed
// UTF-8 reads as U+FFFD. On failure, one ParseError says why.
std::expected<Url, ParseError> parse_url(std::string_view input);
std::expected<Url, ParseError> parse_url(std::string_view input, const Url& base);

// https://url.spec.whatwg.org/#concept-url-serializer: the href, for example
// "https://app.example/field/?q=1#top".
std::string serialize_url(const Url& url, bool exclude_fragment = false);

// https://url.spec.whatwg.org/#url-path-serializer: "/a/b", "" for an empty list of segments, or
// the opaque path as it is.
std::string serialize_path(const Url& url);

// https://url.spec.whatwg.org/#special-scheme: ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);
// 21, 80, 443 or 80/443 for ws/wss; null for every other scheme, "file" included.
std::optional<std::uint16_t> default_port(std::string_view scheme);

bool is_special(const Url& url);
bool includes_credentials(const Url& url);
bool has_opaque_path(const Url& url);

}  // namespace vorlan::url

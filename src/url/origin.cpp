#include "url/origin.h"

#include <atomic>
#include <string_view>

#include "url/code_points.h"

namespace vorlan::url {

Origin new_opaque_origin() {
  static std::atomic<std::uint64_t> next_identity{1};
  return OpaqueOrigin{next_identity.fetch_add(1, std::memory_order_relaxed)};
}

namespace {

std::string_view trim_c0_control_or_space(std::string_view text) {
  while (!text.empty() && is_c0_control_or_space(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_c0_control_or_space(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Whether parsing `text` (already trimmed) gives a blob URL with an opaque path: the scheme "blob"
// in any case, then a colon not followed by "/".
bool is_opaque_blob_url(std::string_view text) {
  return text.size() >= 5 && equals_ignoring_ascii_case(text.substr(0, 5), "blob:") &&
         (text.size() == 5 || text[5] != '/');
}

}  // namespace

Origin origin_of(const Url& url) {
  // NOTE: a blob URL inside a blob URL is followed in a loop, not by recursion, so that a long
  // chain cannot exhaust the stack.
  const Url* current = &url;
  Url inner;
  while (current->scheme == "blob") {
    // "blob": let pathURL be the result of parsing the result of URL path serializing url; if
    // pathURL is failure, then return a new opaque origin.
    const std::string path = serialize_path(*current);
    // OPTIMIZATION: parsing "blob:" followed by a serialized opaque path gives a blob URL whose
    // path is that text with blanks at either end removed: the text holds no "?" or "#" (they end
    // an opaque path) and nothing that the parser would percent-encode (it did so already). So
    // the nested "blob:" prefixes are taken off here, and only the innermost URL is parsed: the
    // cost grows with the length of the URL, not with its square.
    std::string_view rest = trim_c0_control_or_space(path);
    while (is_opaque_blob_url(rest)) rest = trim_c0_control_or_space(rest.substr(5));
    auto path_url = parse_url(rest);
    if (!path_url) return new_opaque_origin();
    // NOTE: the origin of the inner URL whatever its scheme; the standard keeps only http and
    // https. An inner URL of another scheme cannot be the server's origin either way.
    inner = std::move(*path_url);
    current = &inner;
  }
  // "ftp", "http", "https", "ws", "wss": return the tuple origin (url's scheme, url's host, url's
  // port, null).
  const std::string& scheme = current->scheme;
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    if (!current->host) return new_opaque_origin();
    return TupleOrigin{scheme, *current->host, current->port.value_or(*default_port(scheme))};
  }
  // "file" and everything else: return a new opaque origin.
  return new_opaque_origin();
}

bool is_opaque(const Origin& origin) { return std::holds_alternative<OpaqueOrigin>(origin); }

std::string serialize_origin(const Origin& origin) {
  // 1. If origin is an opaque origin, then return "null".
  const auto* tuple = std::get_if<TupleOrigin>(&origin);
  if (tuple == nullptr) return "null";
  // 2. Otherwise, let result be origin's scheme.
  // 3. Append "://" to result.
  // 4. Append origin's host, serialized, to result.
  std::string result = tuple->scheme + "://" + serialize_host(tuple->host);
  // 5. If origin's port is non-null, append a U+003A COLON character (:), and origin's port,
  //    serialized, to result.
  if (tuple->port != default_port(tuple->scheme)) result += ":" + std::to_string(tuple->port);
  // 6. Return result.
  return result;
}

}  // namespace vorlan::url

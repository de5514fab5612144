#include "url/origin.h"

#include <atomic>

namespace vorlan::url {

Origin new_opaque_origin() {
  static std::atomic<std::uint64_t> next_identity{1};
  return OpaqueOrigin{next_identity.fetch_add(1, std::memory_order_relaxed)};
}

Origin origin_of(const Url& url) {
  // NOTE: a blob URL inside a blob URL is followed in a loop, not by recursion, so that a long
  // chain cannot exhaust the stack.
  const Url* current = &url;
  Url inner;
  while (current->scheme == "blob") {
    // "blob": let pathURL be the result of parsing the result of URL path serializing url; if
    // pathURL is failure, then return a new opaque origin.
    auto path_url = parse_url(serialize_path(*current));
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

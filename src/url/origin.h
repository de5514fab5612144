#pragma once

// Origins: https://html.spec.whatwg.org/multipage/browsers.html#origin
//
// An origin is a tuple (scheme, host, port) or an opaque origin. Opaque origins are made fresh and
// each is equal only to itself (and its copies). Any thread may call these functions.

#include <cstdint>
#include <string>
#include <variant>

#include "url/host.h"
#include "url/url.h"

namespace vorlan::url {

struct TupleOrigin {
  std::string scheme;
  Host host;
  std::uint16_t port = 0;  // the URL's own port, or else the scheme's default
  bool operator==(const TupleOrigin&) const = default;
};

struct OpaqueOrigin {
  std::uint64_t identity = 0;  // unique per process for each fresh opaque origin
  bool operator==(const OpaqueOrigin&) const = default;
};

// Equality is the variant's: a tuple equals a tuple with equal scheme, host (same kind, equal
// value) and port; an opaque origin equals only itself; a tuple never equals an opaque origin.
using Origin = std::variant<TupleOrigin, OpaqueOrigin>;

// https://url.spec.whatwg.org/#concept-url-origin
// http, https, ws, wss and ftp give a tuple; blob gives the origin of the URL written in its path
// (a fresh opaque origin when that does not parse); every other scheme a fresh opaque origin.
Origin origin_of(const Url& url);

Origin new_opaque_origin();

bool is_opaque(const Origin& origin);

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
// "null" for an opaque origin; otherwise scheme "://" host, and ":" port only when the port is not
// the scheme's default.
std::string serialize_origin(const Origin& origin);

}  // namespace vorlan::url

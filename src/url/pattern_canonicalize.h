#pragma once

// The encoding callbacks of URL pattern components: each canonicalises fixed text of its
// component the way the URL parser would, or fails with a message.
// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
//
// Plain functions; any thread may call them.

#include <expected>
#include <string>
#include <string_view>

namespace vorlan::url {

using Canonicalized = std::expected<std::string, std::string>;

Canonicalized canonicalize_protocol(std::string_view value);
Canonicalized canonicalize_username(std::string_view value);
Canonicalized canonicalize_password(std::string_view value);
// `special`: the pattern's protocol can match a special scheme, so fixed host text is read as a
// special URL's host is (domain to ASCII, IPv4 numbers) rather than as an opaque host.
Canonicalized canonicalize_hostname(std::string_view value, bool special);
Canonicalized canonicalize_ipv6_hostname(std::string_view value);
Canonicalized canonicalize_port(std::string_view value);
Canonicalized canonicalize_pathname(std::string_view value);
Canonicalized canonicalize_opaque_pathname(std::string_view value);
Canonicalized canonicalize_search(std::string_view value);
Canonicalized canonicalize_hash(std::string_view value);

}  // namespace vorlan::url

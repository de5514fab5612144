#pragma once

// Hosts: https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
//
// A host is a domain, an IPv4 address, an IPv6 address, an opaque host or the empty host. Plain
// values; the parsing functions keep no state and any thread may call them.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "url/parse_error.h"

namespace vorlan::url {

// An ASCII domain in lower case, international labels in their "xn--" form.
struct Domain {
  std::string name;
  bool operator==(const Domain&) const = default;
};

struct Ipv4Address {
  std::uint32_t value = 0;
  bool operator==(const Ipv4Address&) const = default;
};

struct Ipv6Address {
  std::array<std::uint16_t, 8> pieces{};
  bool operator==(const Ipv6Address&) const = default;
};

// The host of a URL whose scheme is not special: percent-encoded text, never empty.
struct OpaqueHost {
  std::string text;
  bool operator==(const OpaqueHost&) const = default;
};

struct EmptyHost {
  bool operator==(const EmptyHost&) const = default;
};

// Two hosts are equal when they are of the same kind with equal values.
using Host = std::variant<Domain, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

// https://url.spec.whatwg.org/#concept-host-parser
// `input` is UTF-8 text as it stood in the URL (possibly percent-encoded).
std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque);

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::expected<Ipv4Address, ParseError> parse_ipv4_address(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv6-parser (the text between the brackets)
std::expected<Ipv6Address, ParseError> parse_ipv6_address(std::string_view input);

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::expected<Host, ParseError> parse_opaque_host(std::string_view input);

// https://url.spec.whatwg.org/#concept-host-serializer: a domain as it is, an IPv4 address in
// dotted decimal, an IPv6 address compressed and in brackets, the empty host as "".
std::string serialize_host(const Host& host);

}  // namespace vorlan::url

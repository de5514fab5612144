#pragma once

// URL patterns written as one string, such as "https://app.example/*":
// https://urlpattern.spec.whatwg.org/
//
// Each component (protocol, username, password, hostname, port, pathname, search, hash) is fixed
// text, "*" wildcards, named groups (":name") and optional or repeated groups ("{...}?"), with a
// backslash escaping the next code point; a component the string leaves out matches anything.
// A UrlPattern is a plain value; any thread may read it and match with it.

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "url/pattern_component.h"
#include "url/pattern_constructor_string.h"
#include "url/url.h"

namespace vorlan::url {

struct UrlPattern {
  std::array<PatternComponent, kComponentCount> components;  // indexed by Component
};

// Reads a pattern written as one string, without a base URL. Fails with a message that begins
// "invalid URL pattern" and names the component at fault, for example for "http://[::1]:8080/*",
// where the colons in the hostname begin named groups without names. Departure: a regular
// expression group other than the wildcards' own is refused as not supported.
std::expected<UrlPattern, std::string> parse_url_pattern(std::string_view pattern);

// True when every component of `url` matches the pattern's.
bool url_pattern_matches(const UrlPattern& pattern, const Url& url);

}  // namespace vorlan::url

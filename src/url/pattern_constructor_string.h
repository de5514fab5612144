#pragma once

// Splitting a URL pattern written as one string into its components:
// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
//
// Plain functions; any thread may call them.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorlan::url {

enum class Component { protocol, username, password, hostname, port, pathname, search, hash };

inline constexpr std::size_t kComponentCount = 8;

// The pattern text of each component that the string names, indexed by Component; absent ones
// are left out ("*" is filled in by the caller).
using ComponentStrings = std::array<std::optional<std::string>, kComponentCount>;

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string. Fails only when the protocol's
// own pattern cannot be compiled.
std::expected<ComponentStrings, std::string> parse_constructor_string(std::string_view input);

}  // namespace vorlan::url

#include "url/url_pattern.h"

#include "url/pattern_canonicalize.h"

namespace vorlan::url {

namespace {

constexpr std::array<std::string_view, kComponentCount> kComponentNames = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

std::string_view name_of(Component component) {
  return kComponentNames[static_cast<std::size_t>(component)];
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  // 1. If input's code point length is less than 2, then return false.
  if (input.size() < 2) return false;
  // 2-5. True when it begins "[", "{[" or "\[".
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// The steps of https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit for the type
// "pattern": only the separators that the constructor string may leave in place are removed.
std::string process_for_init(Component component, std::string value) {
  // Process protocol for init: remove a single trailing U+003A (:).
  if (component == Component::protocol && value.ends_with(':')) value.pop_back();
  // Process search for init: remove a single leading U+003F (?).
  if (component == Component::search && value.starts_with('?')) value.erase(0, 1);
  // Process hash for init: remove a single leading U+0023 (#).
  if (component == Component::hash && value.starts_with('#')) value.erase(0, 1);
  return value;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#url-pattern-create
std::expected<UrlPattern, std::string> parse_url_pattern(std::string_view pattern) {
  auto refuse = [&](std::string_view why) {
    return std::unexpected("invalid URL pattern \"" + std::string(pattern) +
                           "\": " + std::string(why));
  };
  // 2. If input is a scalar value string then: set init to the result of running parse a
  //    constructor string given input.
  auto init = parse_constructor_string(pattern);
  if (!init) return refuse(init.error());
  // 2.2. If baseURL is null and init["protocol"] does not exist, then throw a TypeError.
  auto& protocol_string = (*init)[static_cast<std::size_t>(Component::protocol)];
  if (!protocol_string) return refuse("it has no protocol, and there is no base URL");
  // 4. Let processedInit be the result of process a URLPatternInit given init, "pattern", ...
  // 5. For each componentName of the eight components: if processedInit[componentName] does not
  //    exist, then set processedInit[componentName] to "*".
  std::array<std::string, kComponentCount> processed;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    processed[i] = (*init)[i] ? process_for_init(static_cast<Component>(i), *(*init)[i]) : "*";
  }
  auto text = [&](Component component) -> std::string& {
    return processed[static_cast<std::size_t>(component)];
  };
  // 6. If processedInit["protocol"] is a special scheme and processedInit["port"] is a string
  //    which represents its corresponding default port in radix-10 using ASCII digits then set
  //    processedInit["port"] to the empty string.
  if (const auto port = default_port(text(Component::protocol));
      is_special_scheme(text(Component::protocol)) && port &&
      text(Component::port) == std::to_string(*port)) {
    text(Component::port).clear();
  }

  UrlPattern result;
  auto compile = [&](Component component, const EncodingCallback& encode,
                     const PatternOptions& options) -> std::expected<void, std::string> {
    auto compiled = compile_component(text(component), encode, options);
    if (!compiled) {
      return std::unexpected("the " + std::string(name_of(component)) + " \"" + text(component) +
                             "\": " + compiled.error());
    }
    result.components[static_cast<std::size_t>(component)] = std::move(*compiled);
    return {};
  };
  const PatternOptions default_options;
  const PatternOptions hostname_options{".", ""};
  const PatternOptions pathname_options{"/", "/"};

  // 8. Set urlPattern's protocol component to the result of compiling a component given
  //    processedInit["protocol"], canonicalize a protocol, and default options.
  if (auto done = compile(Component::protocol, canonicalize_protocol, default_options); !done) {
    return refuse(done.error());
  }
  const bool special = protocol_component_matches_special_scheme(
      result.components[static_cast<std::size_t>(Component::protocol)]);
  // 9-10. The username and password components.
  if (auto done = compile(Component::username, canonicalize_username, default_options); !done) {
    return refuse(done.error());
  }
  if (auto done = compile(Component::password, canonicalize_password, default_options); !done) {
    return refuse(done.error());
  }
  // 11. If the result running hostname pattern is an IPv6 address given
  //     processedInit["hostname"] is true, then compile it with canonicalize an IPv6 hostname and
  //     hostname options; otherwise with canonicalize a hostname and hostname options.
  const EncodingCallback hostname_callback =
      hostname_pattern_is_ipv6_address(text(Component::hostname))
          ? EncodingCallback(canonicalize_ipv6_hostname)
          : EncodingCallback([special](std::string_view value) {
              return canonicalize_hostname(value, special);
            });
  if (auto done = compile(Component::hostname, hostname_callback, hostname_options); !done) {
    return refuse(done.error());
  }
  // 13. The port component, with canonicalize a port and default options.
  if (auto done = compile(Component::port, canonicalize_port, default_options); !done) {
    return refuse(done.error());
  }
  // 16. If the result of running protocol component matches a special scheme given urlPattern's
  //     protocol component is true, then compile the pathname with canonicalize a pathname and
  //     pathname options; otherwise with canonicalize an opaque pathname and default options.
  if (auto done = special
                      ? compile(Component::pathname, canonicalize_pathname, pathname_options)
                      : compile(Component::pathname, canonicalize_opaque_pathname, default_options);
      !done) {
    return refuse(done.error());
  }
  // 17-18. The search and hash components.
  if (auto done = compile(Component::search, canonicalize_search, default_options); !done) {
    return refuse(done.error());
  }
  if (auto done = compile(Component::hash, canonicalize_hash, default_options); !done) {
    return refuse(done.error());
  }
  // 19. Return urlPattern.
  return result;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, given a URL already parsed.
bool url_pattern_matches(const UrlPattern& pattern, const Url& url) {
  const std::array<std::string, kComponentCount> inputs = {
      url.scheme,
      url.username,
      url.password,
      url.host ? serialize_host(*url.host) : "",
      url.port ? std::to_string(*url.port) : "",
      serialize_path(url),
      url.query.value_or(""),
      url.fragment.value_or(""),
  };
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    if (!component_matches(pattern.components[i], inputs[i])) return false;
  }
  return true;
}

}  // namespace vorlan::url

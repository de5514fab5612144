#include "url/pattern_canonicalize.h"

#include "url/basic_parser.h"
#include "url/code_points.h"

namespace vorlan::url {

namespace {

std::unexpected<std::string> refused(std::string_view what, std::string_view value,
                                     std::string_view why) {
  return std::unexpected("\"" + std::string(value) + "\" is not a valid " + std::string(what) +
                         " (" + std::string(why) + ")");
}

Canonicalized percent_encode(std::string_view value, PercentEncodeSet set) {
  std::string result;
  for (char32_t c : decode_utf8(value)) append_percent_encoded(result, c, set);
  return result;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Canonicalized canonicalize_protocol(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let parseResult be the result of running the basic URL parser given value followed by
  //    "://dummy.test".
  auto parse_result = parse_url(std::string(value) + "://dummy.test");
  // 3. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return refused("protocol", value, describe(parse_result.error()));
  // 4. Return parseResult's scheme.
  return parse_result->scheme;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Canonicalized canonicalize_username(std::string_view value) {
  // 1-4. Set the username of a dummy URL to value: UTF-8 percent-encode with the userinfo set.
  return percent_encode(value, PercentEncodeSet::userinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Canonicalized canonicalize_password(std::string_view value) {
  return percent_encode(value, PercentEncodeSet::userinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
Canonicalized canonicalize_hostname(std::string_view value, bool special) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be a new URL record.
  // NOTE: under a protocol that can be special, the host is read as a special URL's host, so
  // that fixed text such as "App.Example" can match what the parser makes of a URL.
  Url dummy_url;
  if (special) dummy_url.scheme = "https";
  // 3. Let parseResult be the result of running the basic URL parser given value with dummyURL
  //    as url and hostname state as state override.
  auto parse_result = basic_url_parse(value, nullptr, dummy_url, State::hostname);
  // 4. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return refused("hostname", value, describe(parse_result.error()));
  // NOTE: the hostname state stops at "/", "?", "#" (and "\" when special) and would drop what
  // follows; such text cannot be part of a host.
  const std::string host = dummy_url.host ? serialize_host(*dummy_url.host) : "";
  for (char32_t c : decode_utf8(value)) {
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
      return refused("hostname", value, "a host cannot hold '/', '?', '#' or '\\'");
    }
  }
  // 5. Return dummyURL's host, serialized, or empty string if it is null.
  return host;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Canonicalized canonicalize_ipv6_hostname(std::string_view value) {
  // 1. Let result be the empty string.
  std::string result;
  // 2. For each code point in value interpreted as a list of code points: if code point is not
  //    an ASCII hex digit, "[", "]" or ":", throw a TypeError; append code point, lowercased.
  for (char32_t c : decode_utf8(value)) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return refused("IPv6 hostname", value, "only hex digits, '[', ']' and ':' may appear");
    }
    result += static_cast<char>(to_ascii_lower(c));
  }
  // 3. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Canonicalized canonicalize_port(std::string_view value) {
  // 1. If portValue is the empty string, return portValue.
  if (value.empty()) return std::string();
  // NOTE: with a state override the port state stops at the first non-digit and keeps the
  // digits before it; fixed port text must be digits only.
  for (char c : value) {
    if (!is_ascii_digit(static_cast<unsigned char>(c))) {
      return refused("port", value, "a port holds only digits");
    }
  }
  // 2. Let dummyURL be a new URL record.
  Url dummy_url;
  // 4. Let parseResult be the result of running basic URL parser given portValue with dummyURL
  //    as url and port state as state override.
  auto parse_result = basic_url_parse(value, nullptr, dummy_url, State::port);
  // 5. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return refused("port", value, describe(parse_result.error()));
  // 6. Return dummyURL's port, serialized, or empty string if it is null.
  return dummy_url.port ? std::to_string(*dummy_url.port) : "";
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Canonicalized canonicalize_pathname(std::string_view value) {
  // 1. If value is the empty string, then return value.
  if (value.empty()) return std::string();
  // 2. Let leading slash be true if the first code point in value is U+002F (/) and otherwise
  //    false.
  const bool leading_slash = value.front() == '/';
  // 3. Let modified value be "/-" if leading slash is false and otherwise the empty string.
  // 4. Append value to the end of modified value.
  const std::string modified_value = (leading_slash ? "" : "/-") + std::string(value);
  // 5. Let dummyURL be a new URL record.
  Url dummy_url;
  // 6. Let parseResult be the result of running basic URL parser given modified value with
  //    dummyURL as url and path start state as state override.
  auto parse_result = basic_url_parse(modified_value, nullptr, dummy_url, State::path_start);
  // 7. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return refused("pathname", value, describe(parse_result.error()));
  // 8. Let result be the result of URL path serializing dummyURL.
  std::string result = serialize_path(dummy_url);
  // 9. If leading slash is false, then set result to the code point substring from 2 to the end
  //    of the string within result.
  if (!leading_slash) result.erase(0, 2);
  // 10. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Canonicalized canonicalize_opaque_pathname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be a new URL record; set its path to the empty string.
  Url dummy_url;
  dummy_url.path = std::string();
  // 3. Let parseResult be the result of running URL parsing given value with dummyURL as url and
  //    opaque path state as state override.
  auto parse_result = basic_url_parse(value, nullptr, dummy_url, State::opaque_path);
  // 4. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return refused("pathname", value, describe(parse_result.error()));
  // 5. Return the result of URL path serializing dummyURL.
  return serialize_path(dummy_url);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Canonicalized canonicalize_search(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be a new URL record; set its query to the empty string.
  Url dummy_url;
  dummy_url.query = std::string();
  // 3. Let parseResult be the result of running basic URL parser given value with dummyURL as url
  //    and query state as state override.
  auto parse_result = basic_url_parse(value, nullptr, dummy_url, State::query);
  // 4. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return refused("search", value, describe(parse_result.error()));
  // 5. Return dummyURL's query.
  return *dummy_url.query;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Canonicalized canonicalize_hash(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be a new URL record; set its fragment to the empty string.
  Url dummy_url;
  dummy_url.fragment = std::string();
  // 3. Let parseResult be the result of running basic URL parser given value with dummyURL as url
  //    and fragment state as state override.
  auto parse_result = basic_url_parse(value, nullptr, dummy_url, State::fragment);
  // 4. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return refused("hash", value, describe(parse_result.error()));
  // 5. Return dummyURL's fragment.
  return *dummy_url.fragment;
}

}  // namespace vorlan::url

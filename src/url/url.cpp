#include "url/url.h"

namespace vorlan::url {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

bool is_special(const Url& url) { return is_special_scheme(url.scheme); }

bool includes_credentials(const Url& url) { return !url.username.empty() || !url.password.empty(); }

bool has_opaque_path(const Url& url) { return std::holds_alternative<std::string>(url.path); }

std::string serialize_path(const Url& url) {
  // 1. If url has an opaque path, then return url's path.
  if (const auto* opaque = std::get_if<std::string>(&url.path)) return *opaque;
  // 2. Let output be the empty string.
  // 3. For each segment of url's path: append U+002F (/) followed by segment to output.
  std::string output;
  for (const auto& segment : std::get<std::vector<std::string>>(url.path)) {
    output += '/';
    output += segment;
  }
  // 4. Return output.
  return output;
}

std::string serialize_url(const Url& url, bool exclude_fragment) {
  // 1. Let output be url's scheme and U+003A (:) concatenated.
  std::string output = url.scheme + ":";
  // 2. If url's host is non-null:
  if (url.host) {
    // 1. Append "//" to output.
    output += "//";
    // 2. If url includes credentials, then: append url's username; if url's password is not the
    //    empty string, append U+003A (:) followed by url's password; append U+0040 (@).
    if (includes_credentials(url)) {
      output += url.username;
      if (!url.password.empty()) output += ":" + url.password;
      output += '@';
    }
    // 3. Append url's host, serialized, to output.
    output += serialize_host(*url.host);
    // 4. If url's port is non-null, append U+003A (:) followed by url's port, serialized.
    if (url.port) output += ":" + std::to_string(*url.port);
  }
  // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
  //    than 1, and url's path[0] is the empty string, then append U+002F (/) followed by
  //    U+002E (.) to output.
  if (!url.host && !has_opaque_path(url)) {
    const auto& path = std::get<std::vector<std::string>>(url.path);
    if (path.size() > 1 && path[0].empty()) output += "/.";
  }
  // 4. Append the result of URL path serializing url to output.
  output += serialize_path(url);
  // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
  if (url.query) output += "?" + *url.query;
  // 6. If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
  //    followed by url's fragment, to output.
  if (!exclude_fragment && url.fragment) output += "#" + *url.fragment;
  // 7. Return output.
  return output;
}

}  // namespace vorlan::url

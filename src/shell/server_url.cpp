#include "shell/server_url.h"

#include <cstdlib>

#include "json/utf8.h"
#include "url/host.h"

namespace vorlan::shell {
namespace {

constexpr std::string_view kLocalhostSuffix = ".localhost";

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t decode(std::string_view sequence) {
  const auto* p = reinterpret_cast<const unsigned char*>(sequence.data());
  switch (sequence.size()) {
    case 1:
      return p[0];
    case 2:
      return (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    case 3:
      return (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    default:
      return (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) |
             (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
  }
}

// The length of the last UTF-8 sequence of a non-empty, well-formed text.
std::size_t last_sequence_length(std::string_view text) {
  std::size_t length = 1;
  while (length < text.size() &&
         (static_cast<unsigned char>(text[text.size() - length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

std::size_t first_sequence_length(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = json::utf8_sequence_length(begin, begin + text.size());
  return length == 0 ? 1 : length;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = first_sequence_length(text);
    if (!is_white_space(decode(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    const std::size_t length = last_sequence_length(text);
    if (!is_white_space(decode(text.substr(text.size() - length)))) break;
    text.remove_suffix(length);
  }
  return text;
}

bool is_this_machine(std::string_view host) {
  if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") return true;
  return host.size() >= 10 && host.ends_with(kLocalhostSuffix);
}

ServerCheck check_server_url(std::optional<std::string_view> variable) {
  std::string_view value = DEFAULT_SERVER_URL;
  if (variable && json::is_valid_utf8(*variable) && !trim_white_space(*variable).empty()) {
    value = trim_white_space(*variable);
  }

  auto parsed = url::parse_url(value);
  if (!parsed) {
    return std::unexpected("VORLAN_URL is not a URL: " + std::string(value) + " (" +
                           std::string(url::describe(parsed.error())) + ")");
  }
  if (parsed->scheme == "https") return std::move(*parsed);
  if (parsed->scheme == "http") {
    // Every http URL has a host; the check reads it as the serialisation writes it.
    if (parsed->host && is_this_machine(url::serialize_host(*parsed->host))) {
      return std::move(*parsed);
    }
    return std::unexpected("VORLAN_URL must be https unless it is this machine: " +
                           std::string(value));
  }
  return std::unexpected("VORLAN_URL must be http(s), not " + parsed->scheme + ": " +
                         std::string(value));
}

ServerCheck resolve_server_url() {
  const char* variable = std::getenv("VORLAN_URL");
  if (variable == nullptr) return check_server_url(std::nullopt);
  return check_server_url(std::string_view(variable));
}

ServerUrl make_server_url(const ServerCheck& check) {
  if (check) return ServerUrl{ServerUrl::Accepted{url::serialize_url(*check)}};
  return ServerUrl{ServerUrl::Rejected{check.error()}};
}

}  // namespace vorlan::shell

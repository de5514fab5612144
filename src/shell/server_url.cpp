#include "shell/server_url.h"

#include <cstdlib>

#include "json/utf8.h"
#include "url/host.h"
#include "url/url.h"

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

// Where what follows the scheme begins: after "<scheme>:" when the text begins with a scheme as
// the URL parser reads one, else at the start; and after the slashes that may follow.
std::size_t after_scheme(std::string_view text) {
  std::size_t at = 0;
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!text.empty() && is_alpha(text[0])) {
    std::size_t end = 1;
    while (end < text.size() && (is_alpha(text[end]) || (text[end] >= '0' && text[end] <= '9') ||
                                 text[end] == '+' || text[end] == '-' || text[end] == '.')) {
      ++end;
    }
    if (end < text.size() && text[end] == ':') at = end + 1;
  }
  while (at < text.size() && (text[at] == '/' || text[at] == '\\')) ++at;
  return at;
}

// The text without the password that it may hold. A URL with a host has its password, if any,
// replaced by kMaskedPassword in its serialisation (the parser drops tabs and newlines, takes the
// authority's last '@', and more that a reading of the text could get wrong). A text that did not
// parse, or parsed without a host ("ann:secret@vorlan.example.org" reads as the scheme "ann" and a
// path), has everything after its scheme up to its last '@' masked.
std::string mask_password(std::string_view text, const url::Url* parsed) {
  if (parsed != nullptr && parsed->host) {
    if (parsed->password.empty()) return std::string(text);
    url::Url masked = *parsed;
    masked.password = kMaskedPassword;
    return url::serialize_url(masked);
  }
  const std::size_t at = text.rfind('@');
  const std::size_t start = after_scheme(text);
  if (at == std::string_view::npos || at < start) return std::string(text);
  return std::string(text.substr(0, start)) + std::string(kMaskedPassword) +
         std::string(text.substr(at));
}

// The byte offset of code point `n` of a UTF-8 text.
std::size_t offset_of(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n-- == 0) break;
  }
  return at;
}

// A part of a refusal that the user typed, as the message shows it: without its password, and,
// when long, its start and end around an ellipsis, so that the reason stays in sight on the
// launcher (a value of 100 KB would push it thousands of lines down).
std::string shown(std::string_view text, const url::Url* parsed) {
  return shortened(mask_password(text, parsed));
}

}  // namespace

std::string shortened(std::string_view text) {
  const std::size_t length = json::count_scalar_values(text);
  if (length <= kShownValueMax) return std::string(text);
  return std::string(text.substr(0, offset_of(text, kShownValueHead))) + "\u2026" +
         std::string(text.substr(offset_of(text, length - kShownValueTail)));
}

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
    return std::unexpected("VORLAN_URL is not a URL: " + shown(value, nullptr) + " (" +
                           std::string(url::describe(parsed.error())) + ")");
  }
  // The launcher's check of the server cannot send them (the engine refuses a request to a URL
  // that holds them), so it would say that a server it never asked cannot be reached.
  if (url::includes_credentials(*parsed)) {
    return std::unexpected("VORLAN_URL must not hold a user name or password: " +
                           shown(value, &*parsed));
  }
  if (parsed->scheme == "https") return std::move(*parsed);
  if (parsed->scheme == "http") {
    // Every http URL has a host; the check reads it as the serialisation writes it.
    if (parsed->host && is_this_machine(url::serialize_host(*parsed->host))) {
      return std::move(*parsed);
    }
    return std::unexpected("VORLAN_URL must be https unless it is this machine: " +
                           shown(value, &*parsed));
  }
  return std::unexpected("VORLAN_URL must be http(s), not " + shortened(parsed->scheme) + ": " +
                         shown(value, &*parsed));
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

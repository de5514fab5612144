#include "shell/server_url.h"

#include <algorithm>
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

// Whether the scheme, as typed (any case), is special: the parser lowercases it before it checks.
bool is_special_scheme_as_typed(std::string_view scheme) {
  std::string lowered(scheme);
  std::ranges::transform(lowered, lowered.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return url::is_special_scheme(lowered);
}

// The text with the password that it may hold replaced by kMaskedPassword: the part after the
// first ':' of what lies between the scheme's slashes and the authority's last '@', as the URL
// parser reads it. A text that did not parse may hold a password with a character that ends the
// authority ('/' or '\\'): it is masked up to its last '@' before the query or fragment.
std::string mask_password(std::string_view text, bool parsed) {
  std::string masked(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return masked;
  const std::string_view scheme = text.substr(0, colon);
  const bool special = is_special_scheme_as_typed(scheme);
  std::size_t start = colon + 1;
  while (start < text.size() && (text[start] == '/' || (special && text[start] == '\\'))) ++start;
  if (!special && start < colon + 3) return masked;  // no authority without "//"
  const std::string_view ends = !parsed ? "?#" : special ? "/\\?#" : "/?#";
  const std::string_view authority = text.substr(start, text.find_first_of(ends, start) - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return masked;
  const std::size_t password = authority.substr(0, at).find(':');
  if (password == std::string_view::npos || password + 1 == at) return masked;
  masked.replace(start + password + 1, at - password - 1, kMaskedPassword);
  return masked;
}

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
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
std::string shown(std::string_view text, bool parsed) {
  std::string masked = mask_password(text, parsed);
  const std::size_t length = code_points(masked);
  if (length <= kShownValueMax) return masked;
  const std::string_view whole = masked;
  return std::string(whole.substr(0, offset_of(whole, kShownValueHead))) + "\u2026" +
         std::string(whole.substr(offset_of(whole, length - kShownValueTail)));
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
    return std::unexpected("VORLAN_URL is not a URL: " + shown(value, false) + " (" +
                           std::string(url::describe(parsed.error())) + ")");
  }
  // The launcher's check of the server cannot send them (the engine refuses a request to a URL
  // that holds them), so it would say that a server it never asked cannot be reached.
  if (url::includes_credentials(*parsed)) {
    return std::unexpected("VORLAN_URL must not hold a user name or password: " +
                           shown(value, true));
  }
  if (parsed->scheme == "https") return std::move(*parsed);
  if (parsed->scheme == "http") {
    // Every http URL has a host; the check reads it as the serialisation writes it.
    if (parsed->host && is_this_machine(url::serialize_host(*parsed->host))) {
      return std::move(*parsed);
    }
    return std::unexpected("VORLAN_URL must be https unless it is this machine: " +
                           shown(value, true));
  }
  return std::unexpected("VORLAN_URL must be http(s), not " + shown(parsed->scheme, true) + ": " +
                         shown(value, true));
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

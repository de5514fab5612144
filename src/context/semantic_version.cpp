/*
 * Parses a version text from its end towards its start: the build part is cut off at the first
 * plus, the pre-release part at the first dash, and what remains must be three numbers with dots
 * between them. Each piece is checked before it is stored, and the first one that breaks a rule
 * refuses the whole text.
 */
#include "context/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace vorlan::context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// True for an empty text too, so both callers rule that out first.
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A numeric part: digits only, no leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // A number above 18446744073709551615 comes back as an error here, so it is refused and not
  // wrapped.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers; numeric ones may not have a leading zero when `numbers_strict`.
bool identifiers(std::string_view text, bool numbers_strict) {
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    // Catches an empty text, a doubled dot as in "a..b" and a dot at the end, which leaves an
    // empty last piece.
    if (identifier.empty()) return false;
    for (const char c : identifier) {
      if (!is_identifier_char(c)) return false;
    }
    // Only purely numeric identifiers are concerned: "01" is refused, "0" and "01a" pass.
    if (numbers_strict && all_digits(identifier) && identifier.size() > 1 &&
        identifier.front() == '0') {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::expected<webview::SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const auto refused = [text] {
    return std::unexpected("\"" + std::string(text) + "\" is not a semantic version");
  };
  webview::SemanticVersion version;

  std::string_view rest = text;
  // The plus is looked for before the dash because build identifiers may hold dashes: in
  // "1.2.3+a-b" the dash belongs to the build part.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    if (!identifiers(rest.substr(plus + 1), false)) return refused();
    version.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates: "1.2.3-a-b" has the single pre-release identifier "a-b".
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    if (!identifiers(rest.substr(dash + 1), true)) return refused();
    version.pre = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }

  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return refused();
    const std::optional<std::uint64_t> value = number(rest.substr(0, dot));
    if (!value) return refused();
    *parts[i] = *value;
    // After the third part `dot` equals the size, and dot + 1 would reach past the end; the
    // minimum keeps the cut in range.
    rest.remove_prefix(std::min(dot + 1, rest.size()));
  }
  return version;
}

}  // namespace vorlan::context

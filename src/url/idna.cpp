#include "url/idna.h"

#include <unicode/uidna.h>

#include <string_view>

#include "url/code_points.h"

namespace vorlan::url {

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

namespace {

const UIDNA* uts46_processor() {
  static const UIDNA* const processor = [] {
    UErrorCode status = U_ZERO_ERROR;
    // CheckBidi, CheckJoiners and nontransitional processing. UseSTD3ASCIIRules stays off.
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return processor;
}

// ICU reports these, but CheckHyphens and VerifyDnsLength are false for URLs.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool needs_uts46(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    if (i == domain.size() || domain[i] == '.') {
      if (equals_ignoring_ascii_case(domain.substr(label_start, 4), "xn--")) return true;
      label_start = i + 1;
    }
  }
  return false;
}

std::expected<std::string, ParseError> uts46_to_ascii(std::string_view domain) {
  const UIDNA* processor = uts46_processor();
  if (processor == nullptr) return std::unexpected(ParseError::invalid_international_domain_name);
  std::string result(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    // NOTE: ICU's Punycode encoder refuses a label of more than 1,000 code points with
    // U_INPUT_TOO_LONG_ERROR, and no option lifts that; the URL Standard sets no such limit, but
    // such a host is refused here as an invalid international domain name. (Encoding costs time
    // that grows with the square of a label's length, which is why ICU bounds it.)
    const int32_t length =
        uidna_nameToASCII_UTF8(processor, domain.data(), static_cast<int32_t>(domain.size()),
                               result.data(), static_cast<int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
      return std::unexpected(ParseError::invalid_international_domain_name);
    }
    result.resize(static_cast<std::size_t>(length));
    return result;
  }
  return std::unexpected(ParseError::invalid_international_domain_name);
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  // 1. Let result be the result of running UTS #46's ToASCII with domain_name set to domain, ...
  // OPTIMIZATION: for ASCII input without a label that begins "xn--", ToASCII with these options
  // is the same as ASCII lower-casing, as the standard notes.
  std::string result;
  if (needs_uts46(domain)) {
    auto converted = uts46_to_ascii(domain);
    // 2. If result is a failure value, domain-to-ASCII validation error, return failure.
    if (!converted) return converted;
    result = std::move(*converted);
  } else {
    result.reserve(domain.size());
    for (char c : domain)
      result += static_cast<char>(to_ascii_lower(static_cast<unsigned char>(c)));
  }
  // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
  if (result.empty()) return std::unexpected(ParseError::invalid_international_domain_name);
  // 4. If result contains a forbidden domain code point, domain-invalid-code-point validation
  //    error, return failure.
  for (unsigned char c : result) {
    if (is_forbidden_domain_code_point(c)) {
      return std::unexpected(ParseError::invalid_domain_character);
    }
  }
  // 5. Assert: result is not the empty string and does not contain a forbidden domain code point.
  // 6. Return result.
  return result;
}

}  // namespace vorlan::url

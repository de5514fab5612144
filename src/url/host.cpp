#include "url/host.h"

#include <optional>
#include <utility>
#include <vector>

#include "url/code_points.h"
#include "url/idna.h"

namespace vorlan::url {

namespace {

std::vector<std::string_view> strictly_split_on_dot(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

struct Ipv4Number {
  std::uint64_t value;  // saturates at 2^32: anything larger fails the same way
  bool validation_error;
};

// https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2. Let validationError be false.
  bool validation_error = false;
  // 3. Let R be 10.
  int radix = 10;
  // 4. If input contains at least two code points and the first two code points are either "0X"
  //    or "0x", then: set validationError to true, remove the first two code points, set R to 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 5. Otherwise, if input contains at least two code points and the first code point is
    //    U+0030 (0), then: set validationError to true, remove the first code point, set R to 8.
    validation_error = true;
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return (0, true).
  if (input.empty()) return Ipv4Number{0, true};
  // 7. If input contains a code point that is not a radix-R digit, then return failure.
  // 8. Let output be the mathematical integer value that is represented by input in radix-R.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  std::uint64_t output = 0;
  for (char c : input) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    output = output * radix + digit;
    if (output > kLimit) output = kLimit;
  }
  // 9. Return (output, validationError).
  return Ipv4Number{output, validation_error};
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  auto parts = strictly_split_on_dot(input);
  // 2. If the last item in parts is the empty string, then: if parts's size is 1, return false;
  //    remove the last item from parts.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  // 3. Let last be the last item in parts.
  const std::string_view last = parts.back();
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
  if (all_digits) return true;
  // 5. If parsing last as an IPv4 number does not return failure, then return true.
  // 6. Return false.
  return parse_ipv4_number(last).has_value();
}

void append_hex(std::string& out, std::uint16_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int digit = (value >> shift) & 0xF;
    if (digit == 0 && !started && shift != 0) continue;
    started = true;
    out += kHex[digit];
  }
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
  // 1. Let output be the empty string.
  std::string output;
  // 2. Let compress be an index to the first IPv6 piece in the first longest sequences of
  //    address's IPv6 pieces that are 0. If there is no sequence of 0s longer than 1, compress
  //    is null.
  std::optional<int> compress;
  int longest = 1;
  for (int i = 0; i < 8;) {
    if (address.pieces[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && address.pieces[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  // 3. Let ignore0 be false.
  bool ignore0 = false;
  // 4. For each pieceIndex in the range 0 to 7, inclusive:
  for (int piece_index = 0; piece_index < 8; ++piece_index) {
    // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
    if (ignore0 && address.pieces[piece_index] == 0) continue;
    // 2. Otherwise, if ignore0 is true, set ignore0 to false.
    ignore0 = false;
    // 3. If compress is pieceIndex, then: append "::" when pieceIndex is 0 and ":" otherwise,
    //    set ignore0 to true and continue.
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // 4. Append address[pieceIndex], represented as the shortest possible lowercase hexadecimal
    //    number, to output.
    append_hex(output, address.pieces[piece_index]);
    // 5. If pieceIndex is not 7, then append U+003A (:) to output.
    if (piece_index != 7) output += ':';
  }
  // 5. Return output.
  return output;
}

}  // namespace

std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque) {
  // 1. If input starts with U+005B ([), then:
  if (!input.empty() && input.front() == '[') {
    // 1. If input does not end with U+005D (]), IPv6-unclosed validation error, return failure.
    if (input.size() < 2 || input.back() != ']') {
      return std::unexpected(ParseError::invalid_ipv6_address);
    }
    // 2. Return the result of IPv6 parsing input with its leading U+005B ([) and trailing
    //    U+005D (]) removed.
    auto address = parse_ipv6_address(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return *address;
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (is_opaque) return parse_opaque_host(input);
  // 3. Assert: input is not the empty string.
  // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of
  //    input.
  const std::string domain = encode_utf8(decode_utf8(percent_decode(input)));
  // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
  auto ascii_domain = domain_to_ascii(domain);
  // 6. If asciiDomain is failure, then return failure.
  if (!ascii_domain) return std::unexpected(ascii_domain.error());
  // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4_address(*ascii_domain);
    if (!address) return std::unexpected(address.error());
    return *address;
  }
  // 8. Return asciiDomain.
  return Domain{std::move(*ascii_domain)};
}

std::expected<Ipv4Address, ParseError> parse_ipv4_address(std::string_view input) {
  const auto failure = std::unexpected(ParseError::invalid_ipv4_address);
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  auto parts = strictly_split_on_dot(input);
  // 2. If the last item in parts is the empty string, then: IPv4-empty-part validation error;
  //    if parts's size is greater than 1, then remove the last item from parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return failure.
  if (parts.size() > 4) return failure;
  // 4. Let numbers be an empty list.
  std::vector<std::uint64_t> numbers;
  // 5. For each part of parts: let result be the result of parsing part; if result is failure,
  //    IPv4-non-numeric-part validation error, return failure; append result[0] to numbers.
  for (std::string_view part : parts) {
    auto result = parse_ipv4_number(part);
    if (!result) return failure;
    numbers.push_back(result->value);
  }
  // 6. If any item in numbers is greater than 255, IPv4-out-of-range-part validation error.
  // 7. If any but the last item in numbers is greater than 255, then return failure.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return failure;
  }
  // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size), then
  //    return failure.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return failure;
  // 9. Let ipv4 be the last item in numbers.
  std::uint64_t ipv4 = numbers.back();
  // 10. Remove the last item from numbers.
  numbers.pop_back();
  // 11. Let counter be 0.
  // 12. For each n of numbers: increment ipv4 by n × 256^(3 − counter); increment counter by 1.
  for (std::size_t counter = 0; counter < numbers.size(); ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  // 13. Return ipv4.
  return Ipv4Address{static_cast<std::uint32_t>(ipv4)};
}

std::expected<Ipv6Address, ParseError> parse_ipv6_address(std::string_view input) {
  const auto failure = std::unexpected(ParseError::invalid_ipv6_address);
  const std::size_t size = input.size();
  // NOTE: the input is read byte by byte; every byte outside ASCII fails as an invalid code
  // point, just as the code point it belongs to would.
  auto at = [&](std::size_t i) -> char32_t {
    return i < size ? static_cast<unsigned char>(input[i]) : kEndOfInput;
  };
  auto hex_value = [](char32_t c) -> std::uint16_t {
    if (is_ascii_digit(c)) return c - '0';
    return to_ascii_lower(c) - 'a' + 10;
  };
  // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
  Ipv6Address address;
  // 2. Let pieceIndex be 0.
  std::size_t piece_index = 0;
  // 3. Let compress be null.
  std::optional<std::size_t> compress;
  // 4. Let pointer be a pointer for input.
  std::size_t pointer = 0;
  // 5. If c is U+003A (:), then:
  if (at(pointer) == ':') {
    // 1. If remaining does not start with U+003A (:), IPv6-invalid-compression validation
    //    error, return failure.
    if (at(pointer + 1) != ':') return failure;
    // 2. Increase pointer by 2.
    pointer += 2;
    // 3. Increase pieceIndex by 1 and then set compress to pieceIndex.
    compress = ++piece_index;
  }
  // 6. While c is not the EOF code point:
  while (at(pointer) != kEndOfInput) {
    // 1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
    if (piece_index == 8) return failure;
    // 2. If c is U+003A (:), then: if compress is non-null, IPv6-multiple-compression
    //    validation error, return failure; increase pointer and pieceIndex by 1, set compress to
    //    pieceIndex, and then continue.
    if (at(pointer) == ':') {
      if (compress) return failure;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    // 3. Let value and length be 0.
    std::uint16_t value = 0;
    std::size_t length = 0;
    // 4. While length is less than 4 and c is an ASCII hex digit, set value to value × 0x10 + c
    //    interpreted as hexadecimal number, and increase pointer and length by 1.
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      value = static_cast<std::uint16_t>(value * 0x10 + hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    // 5. If c is U+002E (.), then:
    if (at(pointer) == '.') {
      // 1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return failure.
      if (length == 0) return failure;
      // 2. Decrease pointer by length.
      pointer -= length;
      // 3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces validation error,
      //    return failure.
      if (piece_index > 6) return failure;
      // 4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 5. While c is not the EOF code point:
      while (at(pointer) != kEndOfInput) {
        // 1. Let ipv4Piece be null.
        std::optional<std::uint16_t> ipv4_piece;
        // 2. If numbersSeen is greater than 0, then: if c is a U+002E (.) and numbersSeen is
        //    less than 4, then increase pointer by 1; otherwise, IPv4-in-IPv6-invalid-code-point
        //    validation error, return failure.
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return failure;
          }
        }
        // 3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point validation error,
        //    return failure.
        if (!is_ascii_digit(at(pointer))) return failure;
        // 4. While c is an ASCII digit:
        while (is_ascii_digit(at(pointer))) {
          // 1. Let number be c interpreted as decimal number.
          const auto number = static_cast<std::uint16_t>(at(pointer) - '0');
          // 2. If ipv4Piece is null, then set ipv4Piece to number. Otherwise, if ipv4Piece is 0,
          //    IPv4-in-IPv6-invalid-code-point validation error, return failure. Otherwise, set
          //    ipv4Piece to ipv4Piece × 10 + number.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return failure;
          } else {
            ipv4_piece = static_cast<std::uint16_t>(*ipv4_piece * 10 + number);
          }
          // 3. If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part validation
          //    error, return failure.
          if (*ipv4_piece > 255) return failure;
          // 4. Increase pointer by 1.
          ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
        address.pieces[piece_index] =
            static_cast<std::uint16_t>(address.pieces[piece_index] * 0x100 + *ipv4_piece);
        // 6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error, return failure.
      if (numbers_seen != 4) return failure;
      // 7. Break.
      break;
    }
    if (at(pointer) == ':') {
      // 6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code point,
      //    IPv6-invalid-code-point validation error, return failure.
      ++pointer;
      if (at(pointer) == kEndOfInput) return failure;
    } else if (at(pointer) != kEndOfInput) {
      // 7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point validation error,
      //    return failure.
      return failure;
    }
    // 8. Set address[pieceIndex] to value.
    address.pieces[piece_index] = value;
    // 9. Increase pieceIndex by 1.
    ++piece_index;
  }
  // 7. If compress is non-null, then:
  if (compress) {
    // 1. Let swaps be pieceIndex − compress.
    std::size_t swaps = piece_index - *compress;
    // 2. Set pieceIndex to 7.
    piece_index = 7;
    // 3. While pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex] with
    //    address[compress + swaps − 1], and then decrease both pieceIndex and swaps by 1.
    while (piece_index != 0 && swaps > 0) {
      std::swap(address.pieces[piece_index], address.pieces[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces validation
    //    error, return failure.
    return failure;
  }
  // 9. Return address.
  return address;
}

std::expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, host-invalid-code-point validation error,
  //    return failure.
  for (unsigned char c : input) {
    if (is_forbidden_host_code_point(c)) {
      return std::unexpected(ParseError::invalid_domain_character);
    }
  }
  // 2-3. Code points that are not URL code points, and stray "%", are validation errors only.
  // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
  //    percent-encode set.
  std::string output;
  for (char32_t c : decode_utf8(input)) {
    append_percent_encoded(output, c, PercentEncodeSet::c0_control);
  }
  // NOTE: an opaque host is never empty; parsing the empty text gives the empty host.
  if (output.empty()) return EmptyHost{};
  return OpaqueHost{std::move(output)};
}

std::string serialize_host(const Host& host) {
  // 1. If host is an IPv4 address, return the result of running the IPv4 serializer on host.
  if (const auto* ipv4 = std::get_if<Ipv4Address>(&host)) {
    std::string output;
    for (int shift = 24; shift >= 0; shift -= 8) {
      output += std::to_string((ipv4->value >> shift) & 0xFF);
      if (shift != 0) output += '.';
    }
    return output;
  }
  // 2. Otherwise, if host is an IPv6 address, return U+005B ([), followed by the result of
  //    running the IPv6 serializer on host, followed by U+005D (]).
  if (const auto* ipv6 = std::get_if<Ipv6Address>(&host)) return "[" + serialize_ipv6(*ipv6) + "]";
  // 3. Otherwise, host is a domain, opaque host, or empty host, return host.
  if (const auto* domain = std::get_if<Domain>(&host)) return domain->name;
  if (const auto* opaque = std::get_if<OpaqueHost>(&host)) return opaque->text;
  return "";
}

}  // namespace vorlan::url

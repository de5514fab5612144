#include "json/writer.h"

#include <array>
#include <charconv>
#include <cstring>

#include "json/big_buffer.h"

namespace vorlan::json {
namespace {

// For each byte: 0 when it is copied as it is, else the letter of its short escape, or 'u'.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}
constexpr std::array<char, 256> kEscapeTable = make_escape_table();

// Each byte value's decimal digits followed by a comma, padded to four bytes so that one fixed-size
// copy writes it; `length` is how many of the four count.
struct DecimalByte {
  std::array<char, 4> text;
  std::uint8_t length;
};

constexpr std::array<DecimalByte, 256> make_decimal_table() {
  std::array<DecimalByte, 256> table{};
  for (int value = 0; value < 256; ++value) {
    DecimalByte& entry = table[value];
    std::uint8_t n = 0;
    if (value >= 100) entry.text[n++] = static_cast<char>('0' + value / 100);
    if (value >= 10) entry.text[n++] = static_cast<char>('0' + value / 10 % 10);
    entry.text[n++] = static_cast<char>('0' + value % 10);
    entry.text[n++] = ',';
    entry.length = n;
  }
  return table;
}
constexpr std::array<DecimalByte, 256> kDecimalTable = make_decimal_table();

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p < end; ++p) {
    const char escape = kEscapeTable[static_cast<unsigned char>(*p)];
    if (escape == 0) continue;
    out.append(run, p);
    if (escape == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(*p);
      const char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(unicode, sizeof unicode);
    } else {
      const char short_escape[2] = {'\\', escape};
      out.append(short_escape, sizeof short_escape);
    }
    run = p + 1;
  }
  out.append(run, end);
  out.push_back('"');
}

void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    out.append("[]");
    return;
  }
  // Room for the worst case (three digits and a comma a byte, and the bracket), then cut to size.
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + 4 * bytes.size() + 1, [&](char* buffer, std::size_t) {
    char* p = buffer + start;
    prefer_huge_pages(p, 4 * bytes.size() + 1);
    *p++ = '[';
    for (const std::uint8_t byte : bytes) {
      const DecimalByte& entry = kDecimalTable[byte];
      std::memcpy(p, entry.text.data(), 4);
      p += entry.length;
    }
    p[-1] = ']';  // the last comma becomes the closing bracket
    return static_cast<std::size_t>(p - buffer);
  });
}

void append_u64(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace vorlan::json

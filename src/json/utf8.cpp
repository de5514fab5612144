#include "json/utf8.h"

namespace vorlan::json {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bounds of the second byte for each lead byte (the Unicode table of well-formed sequences);
// every later byte is a plain continuation byte.
struct LeadRule {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

LeadRule lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

// Length of the longest prefix at `p` that could still begin a well-formed sequence (at least 1
// when the sequence is ill-formed), and whether the whole sequence is well-formed.
std::size_t scan_sequence(const unsigned char* p, const unsigned char* end, bool& valid) {
  valid = false;
  if (*p < 0x80) {
    valid = true;
    return 1;
  }
  const LeadRule rule = lead_rule(*p);
  if (rule.length == 0) return 1;
  if (end - p < 2 || p[1] < rule.second_low || p[1] > rule.second_high) return 1;
  for (std::size_t i = 2; i < rule.length; ++i) {
    if (static_cast<std::size_t>(end - p) <= i || !is_continuation(p[i])) return i;
  }
  valid = true;
  return rule.length;
}

}  // namespace

std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  bool valid = false;
  const std::size_t length = scan_sequence(p, end, valid);
  return valid ? length : 0;
}

bool is_valid_utf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = utf8_sequence_length(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::size_t count_scalar_values(std::string_view valid_utf8) {
  std::size_t count = 0;
  for (const char c : valid_utf8) count += !is_continuation(static_cast<unsigned char>(c));
  return count;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto end = p + bytes.size();
  while (p < end) {
    bool valid = false;
    const std::size_t length = scan_sequence(p, end, valid);
    if (valid) {
      out.append(reinterpret_cast<const char*>(p), length);
    } else {
      out.append("\xEF\xBF\xBD");
    }
    p += length;
  }
  return out;
}

}  // namespace vorlan::json

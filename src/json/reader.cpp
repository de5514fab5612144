#include "json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__) && !defined(VORLAN_JSON_NO_SIMD)
#include <immintrin.h>
#endif

#include "json/big_buffer.h"
#include "json/utf8.h"

namespace vorlan::json {
namespace {

using Byte = unsigned char;

std::unexpected<ReadError> fail(const char* rule, std::size_t offset) {
  return std::unexpected(ReadError{rule, offset});
}

bool is_blank(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(Byte c) { return static_cast<unsigned>(c - '0') <= 9; }

// Byte classes inside a string.
enum : std::uint8_t { plain = 0, quote, backslash, control, non_ascii };

constexpr std::array<std::uint8_t, 256> make_string_classes() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = control;
  for (int c = 0x80; c < 0x100; ++c) table[c] = non_ascii;
  table['"'] = quote;
  table['\\'] = backslash;
  return table;
}
constexpr std::array<std::uint8_t, 256> kStringClasses = make_string_classes();

int hex_value(Byte c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits after "\u" at `p`; -1 when they are not all there.
long read_hex4(const Byte* p, const Byte* end) {
  if (end - p < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void append_utf8(std::string& out, std::uint32_t scalar) {
  char bytes[4];
  std::size_t n;
  if (scalar < 0x80) {
    bytes[0] = static_cast<char>(scalar);
    n = 1;
  } else if (scalar < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (scalar >> 6));
    bytes[1] = static_cast<char>(0x80 | (scalar & 0x3F));
    n = 2;
  } else if (scalar < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (scalar >> 12));
    bytes[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (scalar & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (scalar >> 18));
    bytes[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (scalar & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

// Checks the string whose opening quotation mark is at `pos` without decoding it; returns the
// position just past its closing quotation mark.
ReadResult<std::size_t> skip_string_at(std::string_view text, std::size_t pos) {
  const auto begin = reinterpret_cast<const Byte*>(text.data());
  const Byte* p = begin + pos + 1;
  const Byte* const end = begin + text.size();
  for (;;) {
    while (p < end && (kStringClasses[*p] == plain || kStringClasses[*p] == non_ascii)) ++p;
    if (p >= end) return fail("unterminated string", text.size());
    switch (kStringClasses[*p]) {
      case quote:
        return static_cast<std::size_t>(p + 1 - begin);
      case control:
        return fail("control character in a string", p - begin);
      default: {  // backslash
        if (end - p < 2) return fail("unterminated string", text.size());
        const Byte letter = p[1];
        if (letter == 'u') {
          if (read_hex4(p + 2, end) < 0) return fail("invalid \\u escape", p - begin);
          p += 6;
        } else if (std::strchr("\"\\/bfnrt", letter) != nullptr && letter != 0) {
          p += 2;
        } else {
          return fail("invalid escape", p - begin);
        }
      }
    }
  }
}

ReadResult<std::size_t> skip_literal_at(std::string_view text, std::size_t pos) {
  for (const std::string_view literal : {"true", "false", "null"}) {
    if (text.substr(pos, literal.size()) == literal) return pos + literal.size();
  }
  return fail("invalid literal", pos);
}

// Checks a number by the JSON grammar without converting it.
ReadResult<std::size_t> skip_number_at(std::string_view text, std::size_t pos) {
  const std::size_t size = text.size();
  auto at = [&](std::size_t i) -> Byte { return i < size ? static_cast<Byte>(text[i]) : 0; };
  const std::size_t start = pos;
  if (at(pos) == '-') ++pos;
  if (at(pos) == '0') {
    ++pos;
  } else if (at(pos) >= '1' && at(pos) <= '9') {
    while (is_digit(at(pos))) ++pos;
  } else {
    return fail("invalid number", start);
  }
  if (is_digit(at(pos))) return fail("leading zero in a number", start);
  if (at(pos) == '.') {
    ++pos;
    if (!is_digit(at(pos))) return fail("invalid number", start);
    while (is_digit(at(pos))) ++pos;
  }
  if (at(pos) == 'e' || at(pos) == 'E') {
    ++pos;
    if (at(pos) == '+' || at(pos) == '-') ++pos;
    if (!is_digit(at(pos))) return fail("invalid number", start);
    while (is_digit(at(pos))) ++pos;
  }
  return pos;
}

#if defined(__SSE2__) && defined(__x86_64__) && !defined(VORLAN_JSON_NO_SIMD)
#define VORLAN_JSON_SSE2 1
#endif

// The number of `byte` in [p, end).
std::size_t count_byte(const Byte* p, const Byte* end, Byte byte) {
  std::size_t count = 0;
#ifdef VORLAN_JSON_SSE2
  const __m128i needle = _mm_set1_epi8(static_cast<char>(byte));
  while (end - p >= 16) {
    // Byte-wide counters, summed before any of them can pass 255.
    __m128i counters = _mm_setzero_si128();
    for (int block = 0; block < 255 && end - p >= 16; ++block, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, needle));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < end; ++p) count += *p == byte;
  return count;
}

#ifndef VORLAN_JSON_SSE2
// The value of a byte element of `length` digits at `p` (four readable bytes), and whether it is
// well-formed: one to three digits, no leading zero, at most 255. Branch-free.
struct ByteElement {
  unsigned value;
  bool bad;
};

inline ByteElement parse_byte_element(const Byte* p, std::size_t length) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  const std::uint32_t x = word ^ 0x30303030u;  // digits become 0 to 9
  const std::size_t digits = length < 3 ? length : 3;
  const std::uint32_t aligned = (x << (8 * (3 - digits))) & 0xFFFFFFu;
  const unsigned value = (aligned & 0xFF) * 100 + ((aligned >> 8) & 0xFF) * 10 + (aligned >> 16);
  const bool bad = (length - 1 > 2) | (value > 255) | (length > 1 && (x & 0xFF) == 0);
  return {value, bad};
}
#endif

#ifdef VORLAN_JSON_SSE2
// From the bit masks of one 64-byte block (bit i for byte i): the commas that end the elements
// the block can take whole, up to the first byte that is neither a digit nor a comma; 0 when there
// is none, or when one of those elements is at fault.
inline std::uint64_t element_ends(std::uint64_t commas, std::uint64_t digits, std::uint64_t zeros,
                                  std::uint64_t above_255) {
  const std::uint64_t others = ~(commas | digits);
  const std::uint64_t ends = others == 0 ? commas : commas & ((others & (0 - others)) - 1);
  if (ends == 0) return 0;
  const std::uint64_t covered = ~std::uint64_t{0} >> std::countl_zero(ends);
  const std::uint64_t starts = ((commas << 1) | 1) & covered;
  const std::uint64_t covered_digits = digits & covered;
  const std::uint64_t faults = (starts & commas) |                 // an empty element
                               (starts & zeros & (digits >> 1)) |  // a leading zero
                               (covered_digits & (covered_digits >> 1) & (covered_digits >> 2) &
                                (covered_digits >> 3)) |   // four digits or more
                               (above_255 & (ends >> 1));  // a value above 255
  return faults == 0 ? ends : 0;
}

// Reads the whole elements of one 64-byte block at `block` that the writer's compact form makes
// (digits and commas only, each element ended by a comma), up to the first byte that is neither.
// Writes their values at `out`, moves `out` past them and gives the number of bytes they take; or
// gives 0 and writes nothing when the block starts with anything else or holds a fault
// among them (the careful reading then meets it and reports it). `block` must start an element.
//
// Vector compares give the positions of the commas, digits and zeros as bit masks, which check the
// form of every element at once. The value that ends at each position (its digit, plus ten times
// the digit before and a hundred times the one before that, where those are digits) is computed
// for all 64 positions at once, together with a mask of the positions where it would pass 255;
// each element then only needs the value at its last digit.
std::size_t read_byte_block(const Byte* block, std::uint8_t*& out) {
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i two = _mm_set1_epi8(2);
  const __m128i fifty_five = _mm_set1_epi8(55);
  const __m128i times_ten = _mm_set1_epi16(10);
  const __m128i times_hundred = _mm_set1_epi16(100);
  alignas(16) std::uint8_t values[64];
  std::uint64_t commas = 0;
  std::uint64_t digits = 0;
  std::uint64_t zeros = 0;
  std::uint64_t above_255 = 0;
  // The digit values and digit marks of the chunk before, for the elements that cross into this
  // one; none before the block, since it starts an element.
  __m128i ones_before = _mm_setzero_si128();
  __m128i marks_before = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i value = _mm_sub_epi8(bytes, zero);
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(value, nine), value);
    auto bits = [](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
    };
    commas |= bits(_mm_cmpeq_epi8(bytes, comma)) << (16 * i);
    digits |= bits(is_digit) << (16 * i);
    zeros |= bits(_mm_cmpeq_epi8(bytes, zero)) << (16 * i);

    // Each byte lane holds 0 to 9 here, so multiplying 16-bit lanes by 10 or by 100 (after
    // capping at 2) multiplies each byte without a carry into its neighbour.
    const __m128i ones = _mm_and_si128(value, is_digit);
    const __m128i tens = _mm_or_si128(_mm_slli_si128(ones, 1), _mm_srli_si128(ones_before, 15));
    const __m128i tens_is_digit =
        _mm_or_si128(_mm_slli_si128(is_digit, 1), _mm_srli_si128(marks_before, 15));
    const __m128i hundreds = _mm_and_si128(
        tens_is_digit, _mm_or_si128(_mm_slli_si128(ones, 2), _mm_srli_si128(ones_before, 14)));
    const __m128i below_hundred = _mm_add_epi8(ones, _mm_mullo_epi16(tens, times_ten));
    const __m128i whole =
        _mm_add_epi8(below_hundred, _mm_mullo_epi16(_mm_min_epu8(hundreds, two), times_hundred));
    // Above 255: three hundreds or more, or two hundreds and 56 or more.
    const __m128i too_big = _mm_or_si128(
        _mm_cmpgt_epi8(hundreds, two),
        _mm_and_si128(_mm_cmpeq_epi8(hundreds, two), _mm_cmpgt_epi8(below_hundred, fifty_five)));
    above_255 |= bits(too_big) << (16 * i);
    _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * i), whole);
    ones_before = ones;
    marks_before = is_digit;
  }
  const std::uint64_t ends = element_ends(commas, digits, zeros, above_255);
  if (ends == 0) return 0;
  // No element is empty, so each comma has a last digit just before it.
  for (std::uint64_t rest = ends; rest != 0; rest &= rest - 1) {
    *out++ = values[std::countr_zero(rest) - 1];
  }
  return static_cast<std::size_t>(64 - std::countl_zero(ends));
}

// The same as read_byte_block, for processors with AVX2 (checked at run time): the values are
// computed 32 positions at a time, and the values of the elements are packed eight positions at a
// time by byte shuffles, where read_byte_block picks them one by one.
#ifndef VORLAN_JSON_NO_AVX2
#define VORLAN_JSON_AVX2 1

// For each 8-bit mask, the positions of its set bits in order: the shuffle that packs the bytes
// that the mask selects to the front.
constexpr std::array<std::uint64_t, 256> make_pack_shuffles() {
  std::array<std::uint64_t, 256> shuffles{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned packed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) shuffles[mask] |= std::uint64_t{bit} << (8 * packed++);
    }
  }
  return shuffles;
}
constexpr std::array<std::uint64_t, 256> kPackShuffles = make_pack_shuffles();

// The byte mask of a compare, one bit a byte. (A lambda would not take on the function's target.)
__attribute__((target("avx2"))) inline std::uint64_t movemask_bits(__m256i mask) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(mask)));
}

__attribute__((target("avx2,popcnt"))) std::size_t read_byte_block_avx2(const Byte* block,
                                                                        std::uint8_t*& out) {
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i fifty_five = _mm256_set1_epi8(55);
  const __m256i times_ten = _mm256_set1_epi16(10);
  const __m256i times_hundred = _mm256_set1_epi16(100);
  alignas(32) std::uint8_t values[64];
  std::uint64_t commas = 0;
  std::uint64_t digits = 0;
  std::uint64_t zeros = 0;
  std::uint64_t above_255 = 0;
  __m256i ones_before = _mm256_setzero_si256();
  __m256i marks_before = _mm256_setzero_si256();
  for (int i = 0; i < 2; ++i) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
    const __m256i value = _mm256_sub_epi8(bytes, zero);
    const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(value, nine), value);
    commas |= movemask_bits(_mm256_cmpeq_epi8(bytes, comma)) << (32 * i);
    digits |= movemask_bits(is_digit) << (32 * i);
    zeros |= movemask_bits(_mm256_cmpeq_epi8(bytes, zero)) << (32 * i);

    // Shifting by one or two positions across the whole 32 bytes: each 16-byte half takes its
    // first bytes from the half before it.
    const __m256i ones = _mm256_and_si256(value, is_digit);
    const __m256i ones_halves = _mm256_permute2x128_si256(ones_before, ones, 0x21);
    const __m256i marks_halves = _mm256_permute2x128_si256(marks_before, is_digit, 0x21);
    const __m256i tens = _mm256_alignr_epi8(ones, ones_halves, 15);
    const __m256i tens_is_digit = _mm256_alignr_epi8(is_digit, marks_halves, 15);
    const __m256i hundreds =
        _mm256_and_si256(tens_is_digit, _mm256_alignr_epi8(ones, ones_halves, 14));
    const __m256i below_hundred = _mm256_add_epi8(ones, _mm256_mullo_epi16(tens, times_ten));
    const __m256i whole = _mm256_add_epi8(
        below_hundred, _mm256_mullo_epi16(_mm256_min_epu8(hundreds, two), times_hundred));
    const __m256i too_big =
        _mm256_or_si256(_mm256_cmpgt_epi8(hundreds, two),
                        _mm256_and_si256(_mm256_cmpeq_epi8(hundreds, two),
                                         _mm256_cmpgt_epi8(below_hundred, fifty_five)));
    above_255 |= movemask_bits(too_big) << (32 * i);
    _mm256_store_si256(reinterpret_cast<__m256i*>(values + 32 * i), whole);
    ones_before = ones;
    marks_before = is_digit;
  }
  const std::uint64_t ends = element_ends(commas, digits, zeros, above_255);
  if (ends == 0) return 0;
  // Each group of eight positions gives its elements' values (at their last digits) packed; the
  // groups are written one after the other, into room of their own, since each writes 8 bytes.
  const std::uint64_t lasts = ends >> 1;
  alignas(16) std::uint8_t packed[64 + 8];
  std::size_t count = 0;
  for (int group = 0; group < 8; ++group) {
    const unsigned mask = static_cast<unsigned>(lasts >> (8 * group)) & 0xFF;
    const __m128i group_values =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + 8 * group));
    const __m128i shuffle = _mm_cvtsi64_si128(static_cast<long long>(kPackShuffles[mask]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + count),
                     _mm_shuffle_epi8(group_values, shuffle));
    count += static_cast<std::size_t>(std::popcount(mask));
  }
  std::memcpy(out, packed, count);
  out += count;
  return static_cast<std::size_t>(64 - std::countl_zero(ends));
}

// The same again, for processors with AVX-512 VBMI2 and BMI2 (checked at run time): the whole block
// in one register, the masks straight from the compares, the digits before each position by one
// byte permutation, and the values of the elements packed by one compress.
#ifndef VORLAN_JSON_NO_AVX512
#define VORLAN_JSON_AVX512 1

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) std::size_t
read_byte_block_avx512(const Byte* block, std::uint8_t*& out) {
  // Indexes of the bytes one and two positions back; the masks below drop what would come from
  // before the block, which starts an element.
  const __m512i one_back = _mm512_sub_epi8(
      _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                      44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                      25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,
                      4, 3, 2, 1, 0),
      _mm512_set1_epi8(1));
  const __m512i two_back = _mm512_sub_epi8(one_back, _mm512_set1_epi8(1));
  const __m512i bytes = _mm512_loadu_si512(block);
  const __m512i value = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
  const std::uint64_t digits = _mm512_cmplt_epu8_mask(value, _mm512_set1_epi8(10));
  const std::uint64_t commas = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(','));
  const std::uint64_t zeros = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('0'));
  const __m512i ones = _mm512_maskz_mov_epi8(digits, value);
  const __m512i tens = _mm512_maskz_permutexvar_epi8(~std::uint64_t{1}, one_back, ones);
  // A hundreds digit counts only where the tens position holds a digit too.
  const __m512i hundreds =
      _mm512_maskz_permutexvar_epi8((digits << 1) & ~std::uint64_t{3}, two_back, ones);
  // Byte products: each 16-bit product of a byte below 26 stays in its own byte.
  const __m512i below_hundred =
      _mm512_add_epi8(ones, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
  const __m512i whole = _mm512_add_epi8(
      below_hundred,
      _mm512_mullo_epi16(_mm512_min_epu8(hundreds, _mm512_set1_epi8(2)), _mm512_set1_epi16(100)));
  const std::uint64_t above_255 = _mm512_cmpgt_epu8_mask(hundreds, _mm512_set1_epi8(2)) |
                                  (_mm512_cmpeq_epi8_mask(hundreds, _mm512_set1_epi8(2)) &
                                   _mm512_cmpgt_epu8_mask(below_hundred, _mm512_set1_epi8(55)));
  const std::uint64_t ends = element_ends(commas, digits, zeros, above_255);
  if (ends == 0) return 0;
  const std::uint64_t lasts = ends >> 1;
  const auto count = static_cast<unsigned>(std::popcount(lasts));
  _mm512_mask_storeu_epi8(out, _bzhi_u64(~std::uint64_t{0}, count),
                          _mm512_maskz_compress_epi8(lasts, whole));
  out += count;
  return static_cast<std::size_t>(64 - std::countl_zero(ends));
}
#endif
#endif
#endif

// Reads the elements that the writer's compact form makes (digits and commas only) as fast as it
// can, and stops before anything else (a blank, the last element, a fault), leaving `p` at the
// start of the element that the careful reading must take. `out` must have room for every element
// before `end`.
void read_plain_byte_elements(const Byte*& p, const Byte* end, std::uint8_t*& out) {
#ifdef VORLAN_JSON_SSE2
  // A block reader is chosen only on a processor with every feature of its target attribute.
#ifdef VORLAN_JSON_AVX2
  static const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
#ifdef VORLAN_JSON_AVX512
  static const bool has_avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#endif
  for (;;) {
    // The last bytes of the text, short arrays included, are read from a padded copy, so that
    // they take the same path.
    Byte tail[64];
    const Byte* block = p;
    if (end - p < 64) {
      if (p >= end) return;
      const auto left = static_cast<std::size_t>(end - p);
      std::memcpy(tail, p, left);
      std::memset(tail + left, ' ', sizeof tail - left);
      block = tail;
    }
#if defined(VORLAN_JSON_AVX512)
    const std::size_t taken = has_avx512 ? read_byte_block_avx512(block, out)
                              : has_avx2 ? read_byte_block_avx2(block, out)
                                         : read_byte_block(block, out);
#elif defined(VORLAN_JSON_AVX2)
    const std::size_t taken =
        has_avx2 ? read_byte_block_avx2(block, out) : read_byte_block(block, out);
#else
    const std::size_t taken = read_byte_block(block, out);
#endif
    if (taken == 0) return;
    p += taken;
  }
#else
  // One element a step, its digits found in one four-byte word.
  while (end - p >= 4) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    const std::uint32_t x = word ^ 0x30303030u;
    // The high bit of each byte that is not a digit; a carry can only mark bytes above the first
    // of them, and only the first counts.
    const std::uint32_t not_digit = ((x + 0x76767676u) | x) & 0x80808080u;
    if (not_digit == 0) return;
    const std::size_t digits = static_cast<std::size_t>(std::countr_zero(not_digit)) >> 3;
    if (((word >> (8 * digits)) & 0xFF) != ',') return;
    const ByteElement parsed = parse_byte_element(p, digits);
    if (parsed.bad) return;
    *out++ = static_cast<std::uint8_t>(parsed.value);
    p += digits + 1;
  }
#endif
}
}  // namespace

std::string describe(std::string_view text, const ReadError& error) {
  const std::size_t offset = std::min(error.offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column =
      line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return std::string(error.rule) + " at line " + std::to_string(line) + " column " +
         std::to_string(column);
}

void skip_blanks(Reader& reader) {
  const std::size_t size = reader.text.size();
  while (reader.pos < size && is_blank(static_cast<Byte>(reader.text[reader.pos]))) ++reader.pos;
}

ValueKind peek_kind(Reader& reader) {
  skip_blanks(reader);
  if (reader.pos >= reader.text.size()) return ValueKind::none;
  switch (reader.text[reader.pos]) {
    case 'n':
      return ValueKind::null;
    case 't':
    case 'f':
      return ValueKind::boolean;
    case '"':
      return ValueKind::string;
    case '[':
      return ValueKind::array;
    case '{':
      return ValueKind::object;
    default:
      return reader.text[reader.pos] == '-' || is_digit(static_cast<Byte>(reader.text[reader.pos]))
                 ? ValueKind::number
                 : ValueKind::none;
  }
}

ReadResult<void> expect_end(Reader& reader) {
  skip_blanks(reader);
  if (reader.pos != reader.text.size()) return fail("trailing characters", reader.pos);
  return {};
}

ReadResult<void> expect_byte(Reader& reader, char byte, const char* rule) {
  skip_blanks(reader);
  if (reader.pos >= reader.text.size() || reader.text[reader.pos] != byte) {
    return fail(rule, reader.pos);
  }
  ++reader.pos;
  return {};
}

ReadResult<std::string> read_string(Reader& reader) {
  skip_blanks(reader);
  const auto begin = reinterpret_cast<const Byte*>(reader.text.data());
  const Byte* const end = begin + reader.text.size();
  const Byte* p = begin + reader.pos;
  if (p >= end || *p != '"') return fail("expected a string", reader.pos);
  ++p;
  std::string out;
  const Byte* run = p;
  auto flush_run = [&] { out.append(reinterpret_cast<const char*>(run), p - run); };
  for (;;) {
    while (p < end && kStringClasses[*p] == plain) ++p;
    if (p >= end) return fail("unterminated string", reader.text.size());
    switch (kStringClasses[*p]) {
      case non_ascii: {
        const std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) return fail("invalid UTF-8 in a string", p - begin);
        p += length;
        continue;
      }
      case quote:
        flush_run();
        reader.pos = static_cast<std::size_t>(p + 1 - begin);
        return out;
      case control:
        return fail("control character in a string", p - begin);
      default:
        break;  // backslash, below
    }
    flush_run();
    if (end - p < 2) return fail("unterminated string", reader.text.size());
    const Byte letter = p[1];
    char simple = 0;
    switch (letter) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u':
        break;
      default:
        return fail("invalid escape", p - begin);
    }
    if (letter != 'u') {
      out.push_back(simple);
      p += 2;
      run = p;
      continue;
    }
    const long unit = read_hex4(p + 2, end);
    if (unit < 0) return fail("invalid \\u escape", p - begin);
    std::uint32_t scalar = static_cast<std::uint32_t>(unit);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone low surrogate", p - begin);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const Byte* low_at = p + 6;
      if (end - low_at < 2 || low_at[0] != '\\' || low_at[1] != 'u') {
        return fail("unpaired high surrogate", p - begin);
      }
      const long low = read_hex4(low_at + 2, end);
      if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired high surrogate", p - begin);
      scalar = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
               (static_cast<std::uint32_t>(low) - 0xDC00);
      p += 6;
    }
    append_utf8(out, scalar);
    p += 6;
    run = p;
  }
}

ReadResult<std::vector<std::uint8_t>> read_byte_array(Reader& reader) {
  skip_blanks(reader);
  const auto begin = reinterpret_cast<const Byte*>(reader.text.data());
  const Byte* const end = begin + reader.text.size();
  const Byte* p = begin + reader.pos;
  if (p >= end || *p != '[') return fail("expected an array of bytes", reader.pos);
  ++p;
  // Only digits, commas and blanks may stand before the closing bracket, so the first ']' is the
  // array's end. It also serves as the sentinel that stops every inner loop below without a bounds
  // test, and the commas before it bound the number of elements, which sizes the result once.
  const auto* close = static_cast<const Byte*>(std::memchr(p, ']', end - p));
  if (close == nullptr) return fail("unterminated array", reader.text.size());
  std::vector<std::uint8_t> bytes;
  while (p < close && is_blank(*p)) ++p;
  if (p == close) {
    reader.pos = static_cast<std::size_t>(close + 1 - begin);
    return bytes;
  }
  const std::size_t most = count_byte(p, close, ',') + 1;
  bytes.reserve(most);
  prefer_huge_pages(bytes.data(), most);
  bytes.resize(most);
  std::uint8_t* out = bytes.data();
  for (;;) {
    read_plain_byte_elements(p, end, out);
    // Careful step: one element, with its blanks and its separator.
    while (is_blank(*p)) ++p;
    unsigned value = static_cast<unsigned>(*p - '0');
    if (value > 9) return fail("expected a byte value", p - begin);
    ++p;
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (digit <= 9) {
      if (value == 0) return fail("leading zero in a byte value", p - 1 - begin);
      value = value * 10 + digit;
      ++p;
      digit = static_cast<unsigned>(*p - '0');
      if (digit <= 9) {
        value = value * 10 + digit;
        ++p;
        if (is_digit(*p) || value > 255) return fail("byte value above 255", p - 3 - begin);
      }
    }
    *out++ = static_cast<std::uint8_t>(value);
    while (is_blank(*p)) ++p;
    if (*p == ']') break;
    if (*p != ',') return fail("expected a comma or ] after a byte value", p - begin);
    ++p;
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  reader.pos = static_cast<std::size_t>(p + 1 - begin);
  return bytes;
}

ReadResult<void> skip_value(Reader& reader) {
  const std::string_view text = reader.text;
  std::string open;  // the open brackets, innermost last
  std::size_t pos = reader.pos;
  auto skip = [&] {
    while (pos < text.size() && is_blank(static_cast<Byte>(text[pos]))) ++pos;
  };
  // After '{' or a comma inside an object: a member name and its colon.
  auto member_name = [&]() -> ReadResult<void> {
    skip();
    if (pos >= text.size() || text[pos] != '"') return fail("expected a member name", pos);
    auto after = skip_string_at(text, pos);
    if (!after) return std::unexpected(after.error());
    pos = *after;
    skip();
    if (pos >= text.size() || text[pos] != ':') return fail("expected a colon", pos);
    ++pos;
    return {};
  };
  for (;;) {
    // A value is expected here.
    skip();
    if (pos >= text.size()) return fail("expected a value", pos);
    const char c = text[pos];
    if (c == '{' || c == '[') {
      ++pos;
      skip();
      const char closing = c == '{' ? '}' : ']';
      if (pos < text.size() && text[pos] == closing) {
        ++pos;
      } else {
        open.push_back(c);
        if (c == '{') {
          if (auto name = member_name(); !name) return name;
        }
        continue;
      }
    } else {
      ReadResult<std::size_t> after = fail("expected a value", pos);
      if (c == '"') {
        after = skip_string_at(text, pos);
      } else if (c == 't' || c == 'f' || c == 'n') {
        after = skip_literal_at(text, pos);
      } else if (c == '-' || is_digit(static_cast<Byte>(c))) {
        after = skip_number_at(text, pos);
      }
      if (!after) return std::unexpected(after.error());
      pos = *after;
    }
    // A value has ended: close what it ends, or go on to the next element or member.
    for (;;) {
      if (open.empty()) {
        reader.pos = pos;
        return {};
      }
      skip();
      if (pos >= text.size()) return fail("unterminated array or object", pos);
      const char inner = open.back();
      const char next = text[pos];
      if (next == ',') {
        ++pos;
        if (inner == '{') {
          if (auto name = member_name(); !name) return name;
        }
        break;
      }
      if ((inner == '[' && next == ']') || (inner == '{' && next == '}')) {
        ++pos;
        open.pop_back();
        continue;
      }
      return fail("expected a comma or a closing bracket", pos);
    }
  }
}

}  // namespace vorlan::json

#pragma once

// Strict JSON reading (RFC 8259) over a text held in memory.
//
// A Reader is a cursor: the text, which it borrows and which must outlive it, and a byte position.
// Each read function consumes exactly one value or token from the position, skipping the blanks
// before it, and on success leaves the position just past it. On failure it returns a ReadError
// and leaves the position where the fault was found; the reader is then of no further use.
//
// The rules, the same for every user:
//  - Blanks are exactly space, tab, line feed and carriage return; no other byte is skipped.
//  - Strings: escapes \" \\ \/ \b \f \n \r \t (lower-case letters only) and \uXXXX (a lower-case
//    u, four hex digits of either case). A high surrogate escape must be followed at once by a low
//    one; a lone surrogate is refused. Raw bytes 0x00 to 0x1F are refused. The decoded string must
//    be well-formed UTF-8. \u0000 is accepted. There is no length limit.
//  - Byte arrays: [] or integers 0 to 255 separated by commas, each written without sign,
//    fraction, exponent or leading zero; 256, -0, 1.0, 1e2, 01, +1, "1", null, nested arrays and
//    trailing commas are refused.
//  - skip_value accepts any one well-formed value (literals, numbers of any length, strings whose
//    escapes are well-formed, arrays and objects nested to any depth). It keeps its open brackets
//    on a heap stack and never recurses. It does not decode strings, so it accepts bytes that are
//    not UTF-8 and lone surrogate escapes inside them.
//
// No function keeps state outside its reader; any thread may use readers of its own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorlan::json {

struct ReadError {
  const char* rule;    // static text naming the rule that was broken
  std::size_t offset;  // byte offset in the text where reading stopped
};

// "<rule> at line L column C", lines and columns counted from 1 in bytes.
std::string describe(std::string_view text, const ReadError& error);

struct Reader {
  std::string_view text;
  std::size_t pos = 0;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// The kinds of JSON value, told apart by their first byte; `none` for anything that cannot begin
// a value, and for the end of the text.
enum class ValueKind { none, null, boolean, number, string, array, object };

void skip_blanks(Reader& reader);

// Skips blanks; then the kind of the value that would be read next. Consumes nothing else.
ValueKind peek_kind(Reader& reader);

// Skips blanks; then succeeds only at the end of the text.
ReadResult<void> expect_end(Reader& reader);

// Skips blanks; then consumes `byte`, or fails with `rule`.
ReadResult<void> expect_byte(Reader& reader, char byte, const char* rule);

// Reads one string and returns its decoded content.
ReadResult<std::string> read_string(Reader& reader);

// Reads one array of byte values.
ReadResult<std::vector<std::uint8_t>> read_byte_array(Reader& reader);

// Checks one value of any kind and moves past it; nothing is kept.
ReadResult<void> skip_value(Reader& reader);

// Reads one object: '{', members separated by single commas, '}'. For each member it decodes the
// name by the string rules, consumes the colon and calls on_member(std::string name, Reader&),
// which must consume exactly one value (read or skip it) and return ReadResult<void>; its failure
// ends the object. A callback that takes a third argument is also given the name as written: the
// view of the text between its quotation marks, escapes and all. Names are not checked for repeats
// here: that is the caller's rule.
template <class OnMember>
ReadResult<void> read_object(Reader& reader, OnMember&& on_member) {
  if (auto opened = expect_byte(reader, '{', "expected an object"); !opened) return opened;
  skip_blanks(reader);
  if (reader.pos < reader.text.size() && reader.text[reader.pos] == '}') {
    ++reader.pos;
    return {};
  }
  for (;;) {
    skip_blanks(reader);
    if (reader.pos >= reader.text.size() || reader.text[reader.pos] != '"') {
      return std::unexpected(ReadError{"expected a member name", reader.pos});
    }
    const std::size_t name_at = reader.pos;
    auto name = read_string(reader);
    if (!name) return std::unexpected(name.error());
    const std::string_view written = reader.text.substr(name_at + 1, reader.pos - name_at - 2);
    if (auto colon = expect_byte(reader, ':', "expected a colon"); !colon) return colon;
    ReadResult<void> value;
    if constexpr (std::is_invocable_v<OnMember, std::string, Reader&, std::string_view>) {
      value = on_member(std::move(*name), reader, written);
    } else {
      value = on_member(std::move(*name), reader);
    }
    if (!value) return value;
    skip_blanks(reader);
    if (reader.pos >= reader.text.size()) {
      return std::unexpected(ReadError{"unterminated object", reader.pos});
    }
    const char next = reader.text[reader.pos++];
    if (next == '}') return {};
    if (next != ',') return std::unexpected(ReadError{"expected a comma or }", reader.pos - 1});
  }
}

}  // namespace vorlan::json

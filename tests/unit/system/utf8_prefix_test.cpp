// The cut of a UTF-8 text to a number of bytes, which every cut text of the program goes through.

#include "system/utf8_prefix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string_view>

namespace vorlan::system {
namespace {

TEST(Utf8Prefix, CutsOnlyWhereACharacterBegins) {
  struct Case {
    std::string_view text;
    std::size_t size;
    std::string_view kept;
  };
  // "é" is two bytes, "€" three, "😀" four.
  const Case cases[] = {
      {"", 0, ""},
      {"", 5, ""},
      {"abc", 0, ""},
      {"abc", 3, "abc"},
      {"abc", 100, "abc"},
      {"abc", std::numeric_limits<std::size_t>::max(), "abc"},
      {"aé", 2, "a"},  // inside the 2-byte sequence
      {"aé", 3, "aé"},
      {"a€", 2, "a"},  // after the first byte of the 3-byte sequence
      {"a€", 3, "a"},  // after its second byte
      {"a€b", 4, "a€"},
      {"a😀", 2, "a"},  // after each of the first three bytes of the 4-byte sequence
      {"a😀", 3, "a"},
      {"a😀", 4, "a"},
      {"a😀", 5, "a😀"},
      {"😀", 3, ""},  // nothing whole fits
      {"éé", 3, "é"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(testing::Message() << '"' << one.text << "\" to " << one.size);
    EXPECT_EQ(utf8_prefix(one.text, one.size), one.kept);
  }
}

}  // namespace
}  // namespace vorlan::system

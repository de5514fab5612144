/*
 * Reads a whole object into a list of members with decoded names and undecoded values, then looks
 * members up and parses their values by type. The value parsers run on the text kept in a member,
 * so reading the object comes first and the choice of type is left to the caller. Both the object
 * reader and the parsers refuse anything left over after their one value.
 */
#include "json/members.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan::json {
namespace {

TEST(JsonMembers, FindsMembersByDecodedName) {
  const std::string body = R"( {"key":"k1", "kind" : null, "payload":[1, 2], "\u006bind":"x"} )";
  const auto members = read_object_members(body);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 4u);
  // The value is kept as it was written, down to the space after the comma.
  EXPECT_EQ((*members)[2].value, "[1, 2]");

  const Member* key = find_member(*members, "key");
  ASSERT_NE(key, nullptr);
  // The value still has its quotes, which is why it goes through parse_string before it is
  // compared with k1.
  EXPECT_EQ(parse_string(key->value).value(), "k1");

  // The last of a repeated name wins, as in a map built from the object.
  const Member* kind = find_member(*members, "kind");
  // A missing name gives a null pointer, so the test must stop here before the value is
  // dereferenced.
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(parse_string(kind->value).value(), "x");

  const Member* payload = find_member(*members, "payload");
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(parse_byte_array(payload->value).value(), (std::vector<std::uint8_t>{1, 2}));

  EXPECT_EQ(find_member(*members, "Key"), nullptr);
  EXPECT_EQ(find_member(*members, "ke"), nullptr);
}

TEST(JsonMembers, DocumentMustBeOneWellFormedObject) {
  const std::string refused[] = {
      "",    "[]",          "null",          "\"a\"",      "{} {}",
      "{},", R"({"a":01})", R"({"a":[1,]})", R"({"a":"b)", std::string("{\"a\":1}\0", 8),
  };
  for (const std::string& body : refused) EXPECT_FALSE(read_object_members(body)) << body;
  EXPECT_TRUE(read_object_members("{}\n"));
}

TEST(JsonMembers, TypedValues) {
  EXPECT_EQ(value_kind("null"), ValueKind::null);
  EXPECT_EQ(value_kind("3"), ValueKind::number);
  EXPECT_EQ(value_kind("\"\""), ValueKind::string);
  EXPECT_EQ(value_kind("[1]"), ValueKind::array);

  EXPECT_EQ(parse_string(R"("")").value(), "");
  EXPECT_FALSE(parse_string("null"));
  EXPECT_FALSE(parse_string("3"));
  EXPECT_FALSE(parse_string(R"("a" "b")"));

  EXPECT_EQ(parse_byte_array("[]").value(), std::vector<std::uint8_t>{});
  // Only plain integers from 0 to 255 count as bytes: 1.0 and 1e2 are refused for their form
  // although they are whole numbers in range.
  for (const char* refused : {"[1,256]", "[-1]", "[1.5]", "[1.0]", "[1e2]", "\"AQ==\"", "null"}) {
    EXPECT_FALSE(parse_byte_array(refused)) << refused;
  }
}

}  // namespace
}  // namespace vorlan::json

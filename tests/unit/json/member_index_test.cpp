/*
 * Checks that MemberIndex and read_object_members agree on the same documents: which member a name
 * leads to, the text of its value, and the message for a refused document. A shared helper reads a
 * document both ways, works out the expected position of each name from the plain member list and
 * then queries the index. The index is handed the document text again on lookups, so the tests
 * keep that text alive and pass the same one throughout. Other tests cover reading an object
 * inside a larger text and binding a number to a member.
 */
#include "json/member_index.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "json/members.h"

namespace vorlan::json {
namespace {

// The index gives, for every name, the last member of that name in document order.
void expect_finds_the_last_of_each_name(std::string_view document,
                                        const std::vector<std::string>& names) {
  const auto members = read_object_members(document);
  const auto index = MemberIndex::read(document);
  ASSERT_TRUE(members);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), members->size());
  std::unordered_map<std::string, std::size_t> last;
  // Assigning through operator[] overwrites the earlier position, so after the loop the map holds
  // the highest one for each name.
  for (std::size_t i = 0; i < members->size(); ++i) last[(*members)[i].name] = i;
  for (const std::string& name : names) {
    const std::size_t found = index->find(document, name);
    const auto expected = last.find(name);
    // A name that the document lacks must give npos; the loop moves on here because there is no
    // expected position to dereference.
    if (expected == last.end()) {
      EXPECT_EQ(found, MemberIndex::npos) << name;
      continue;
    }
    // This has to stop on a mismatch, since the lines below use the result as a subscript and npos
    // would be out of range.
    ASSERT_EQ(found, expected->second) << name;
    EXPECT_EQ(index->value(document, found), (*members)[found].value) << name;
    EXPECT_TRUE(index->is_named(document, found, name)) << name;
    EXPECT_TRUE(index->is_last_of_its_name(found)) << name;
  }
}

TEST(MemberIndex, FindsTheLastMemberOfEachDecodedName) {
  const std::string document =
      R"( {"key":"k1", "kind" : null, "payload":[1, 2], "\u006bind":"x", "k\"y":{"a":1},)"
      R"( "":0, "\ud83d\ude00":true, "long name past eight bytes":1, "kind":3} )";
  expect_finds_the_last_of_each_name(
      document,
      {"key", "kind", "payload", "k\"y", "", "\xF0\x9F\x98\x80", "long name past eight bytes",
       "Key", "ke", "k", "\\u006bind", "long name past eight byte"});
  const auto index = MemberIndex::read(document);
  // Members are numbered from 0 in document order with repeats counted: "kind" stands at 1, 3 and
  // 8, so only 8 is the last of its name.
  EXPECT_FALSE(index->is_last_of_its_name(1));  // "kind", named twice more
  EXPECT_FALSE(index->is_last_of_its_name(3));  // "\u006bind"
  EXPECT_TRUE(index->is_named(document, 3, "kind"));
}

TEST(MemberIndex, ManyMembersEachFoundAndRepeatsResolvedToTheLast) {
  std::string document = "{";
  std::vector<std::string> names;
  for (int i = 0; i < 200'000; ++i) {
    names.push_back("m" + std::to_string(i));
    document += (i ? ",\"" : "\"") + names.back() + "\":" + std::to_string(i);
  }
  // Every hundredth name again, later: the later member is the one found.
  for (int i = 0; i < 200'000; i += 100) document += ",\"m" + std::to_string(i) + "\":\"again\"";
  document += "}";
  // The loop ends at m199999, so this name tests a miss among many names that differ from it by
  // little.
  names.push_back("m200000");
  expect_finds_the_last_of_each_name(document, names);
}

// Refused documents are refused with the same rule at the same place as read_object_members
// refuses them, so that a reader's message does not change with the index.
TEST(MemberIndex, RefusesWhatReadObjectMembersRefusesInItsWords) {
  // The explicit length of 8 keeps the NUL after the seven-byte object; built from the bare
  // literal, the string would end before it and be a valid document.
  const std::string documents[] = {
      "",
      "[]",
      "null",
      "{} {}",
      "{},",
      R"({"a":01})",
      R"({"a":[1,]})",
      R"({"a":"b)",
      R"({"a" 1})",
      R"({"a":1,})",
      R"({a:1})",
      R"({"\x":1})",
      "{\"\xff\":1}",
      std::string("{\"a\":1}\0", 8),
      R"({"a":1 "b":2})",
  };
  for (const std::string& document : documents) {
    const auto members = read_object_members(document);
    const auto index = MemberIndex::read(document);
    ASSERT_FALSE(members) << document;
    ASSERT_FALSE(index) << document;
    EXPECT_EQ(describe(document, index.error()), describe(document, members.error())) << document;
  }
  EXPECT_TRUE(MemberIndex::read("{}\n"));
}

TEST(MemberIndex, ReadsOneObjectAtTheReadersPlace) {
  const std::string text = R"([ {"a":null,"b":2} ,[["a"]]])";
  Reader reader{text};
  ASSERT_TRUE(expect_byte(reader, '[', "["));
  // The opening bracket is already consumed, so the object is read from the middle of the text and
  // the reader must stop right after its closing brace.
  auto index = MemberIndex::read_object_at(reader);
  ASSERT_TRUE(index);
  EXPECT_EQ(text.substr(reader.pos), " ,[[\"a\"]]]");
  // Lookups take the whole text that the reader ran over, not just the object's part of it.
  EXPECT_EQ(index->value(text, index->find(text, "b")), "2");
}

TEST(MemberIndex, ABoundMemberGivesItsNumber) {
  const std::string document = R"({"a":null,"b":null,"c":1})";
  auto index = MemberIndex::read(document);
  ASSERT_TRUE(index);
  // Binding member 1 to the number 7 must leave its neighbours unbound, and its own text and name
  // lookup as they were.
  index->bind(1, 7);
  EXPECT_EQ(index->binding(1), 7u);
  EXPECT_EQ(index->binding(0), std::nullopt);
  EXPECT_EQ(index->binding(2), std::nullopt);
  EXPECT_EQ(index->value(document, 1), "null");
  EXPECT_EQ(index->find(document, "b"), 1u);
}

}  // namespace
}  // namespace vorlan::json

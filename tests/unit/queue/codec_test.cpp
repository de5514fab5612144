/*
 * Checks that the queue entry codec writes one exact compact JSON form and reads back a wider set
 * of documents. Fixed strings pin the written bytes, and seeded random entries go through encode
 * and then decode to show that nothing is lost. The accepted texts must decode to the shared
 * kEntry, while the refused ones must give an error instead of a partly filled entry. The last
 * tests cover deep nesting, key rules that decoding does not apply, and the wording of errors.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "queue/entry_codec.h"

namespace vorlan::queue {
namespace {

std::string encode(const QueueEntry& entry) {
  std::string out;
  encode_queue_entry(entry, out);
  return out;
}

TEST(QueueEntryCodec, WrittenForm) {
  // The frame around the numbers takes 38 bytes for this key and kind, and "1,2,250" adds 7, which
  // gives the 45 checked below.
  EXPECT_EQ(encode({"k", "note", {1, 2, 250}}), R"({"key":"k","kind":"note","payload":[1,2,250]})");
  EXPECT_EQ(encode({"k", "note", {1, 2, 250}}).size(), 45u);
  EXPECT_EQ(encode({"k", "note", {}}), R"({"key":"k","kind":"note","payload":[]})");
  EXPECT_EQ(encode({"k", "\t\n\x01\x1f\"\\/\x7f\xC3\xA9", {0, 9, 10, 99, 100, 255}}),
            "{\"key\":\"k\",\"kind\":\"\\t\\n\\u0001\\u001f\\\"\\\\/\x7f\xC3\xA9\","
            "\"payload\":[0,9,10,99,100,255]}");
}

TEST(QueueEntryCodec, WriteThenReadGivesAnEqualEntry) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(3);
  const std::string pieces[] = {"a",
                                "\"",
                                "\\",
                                "\b",
                                std::string("\0", 1),
                                "\x1f",
                                "\x7f",
                                "\xC3\xA9",
                                "\xF0\x9F\x98\x80",
                                "\xE2\x80\xA8",
                                " "};
  for (int round = 0; round < 100; ++round) {
    QueueEntry entry;
    // Key and kind get the same number of pieces, 0 to 11, drawn separately, so empty strings
    // occur as well.
    for (int i = static_cast<int>(random() % 12); i > 0; --i) {
      entry.key += pieces[random() % std::size(pieces)];
      entry.kind += pieces[random() % std::size(pieces)];
    }
    entry.payload.resize(random() % 600);
    for (auto& byte : entry.payload) byte = static_cast<std::uint8_t>(random());
    const std::string text = encode(entry);
    EXPECT_EQ(decode_queue_entry(text), entry) << text;
  }
}

const QueueEntry kEntry{"k", "note", {1, 2}};

TEST(QueueEntryCodec, AcceptedDocuments) {
  // Names match after their escapes are decoded and with regard to case, so "Key" is just an
  // unknown member. Unknown members may repeat and may hold bytes that are not UTF-8, since their
  // values are skipped. The array form gives key, kind and payload by position.
  const std::string accepted[] = {
      R"({"key":"k","kind":"note","payload":[1,2]})",
      R"({"payload":[1,2],"kind":"note","key":"k"})",
      " \t\r\n{ \"key\" : \"k\" ,\n\"kind\"\t:\"note\" , \"payload\" : [ 1 , 2 ] } \r\n",
      "{\"key\":\"k\",\"kind\":\"note\",\"payload\":[1,2]}\n",
      R"({"\u006b\u0065\u0079":"k","kind":"note","payload":[1,2]})",
      R"({"key":"k","kind":"n\u006fte","payload":[1,2]})",
      R"({"key":"k","x":1,"x":{"a":[true,false,null,-1.5e3,"s"]},"kind":"note","payload":[1,2]})",
      R"({"key":"k","Key":"z","kind":"note","payload":[1,2]})",
      "{\"key\":\"k\",\"x\":\"\xFF\xFE\",\"kind\":\"note\",\"payload\":[1,2]}",
      R"(["k","note",[1,2]])",
      " [ \"k\" , \"note\" , [1,2] ] ",
  };
  for (const std::string& text : accepted) EXPECT_EQ(decode_queue_entry(text), kEntry) << text;
}

TEST(QueueEntryCodec, RefusedDocuments) {
  // Skipping an unknown value still checks its syntax, so 01, [1,] and True are refused. Bytes
  // that are not UTF-8 are refused in a member name, though a skipped string value may hold them.
  // A known member may appear only once, even with an equal value.
  const std::string refused[] = {
      "",
      "   ",
      "\xEF\xBB\xBF{\"key\":\"k\",\"kind\":\"note\",\"payload\":[1,2]}",
      "\f{\"key\":\"k\",\"kind\":\"note\",\"payload\":[1,2]}",
      "null",
      "true",
      "false",
      "1",
      R"("k")",
      "{}",
      R"({"kind":"note","payload":[1,2]})",
      R"({"key":"k","payload":[1,2]})",
      R"({"key":"k","kind":"note"})",
      R"({"key":"k","kind":"note","kind":"note","payload":[1,2]})",
      R"({"key":"k","key":"k","kind":"note","payload":[1,2]})",
      R"({"key":"k","kind":"note","payload":[1,2],"payload":[1,2]})",
      R"({"Key":"k","kind":"note","payload":[1,2]})",
      R"({"key":"k","kind":"note","payload":[1,2],})",
      R"({"key":"k","kind":"note","payload":[1,2]}{})",
      R"({"key":"k","kind":"note","payload":[1,2]},)",
      std::string(R"({"key":"k","kind":"note","payload":[1,2]})") + std::string(1, '\0'),
      R"({"key":"k","kind":"note","payload":[1,2])",
      R"({"key":"k","kind":"note","payload":[1,2)",
      R"({"key":"k","kind":"note","payload":"AQI="})",
      R"({"key":null,"kind":"note","payload":[1,2]})",
      R"({"key":1,"kind":"note","payload":[1,2]})",
      R"({"key":"k","kind":true,"payload":[1,2]})",
      R"({"key":"k","kind":["note"],"payload":[1,2]})",
      R"({"key":"k","kind":"note","payload":[1,256]})",
      R"({"key":"k","kind":"no	te","payload":[1,2]})",  // raw tab
      R"({"key":"k","x":"abc,"kind":"note","payload":[1,2]})",
      R"({"key":"k","x":01,"kind":"note","payload":[1,2]})",
      R"({"key":"k","x":[1,],"kind":"note","payload":[1,2]})",
      R"({"key":"k","x":True,"kind":"note","payload":[1,2]})",
      "{\"key\":\"k\",\"\xFF\":1,\"kind\":\"note\",\"payload\":[1,2]}",
      R"({"key":"k" "kind":"note","payload":[1,2]})",
      R"({"key"="k","kind":"note","payload":[1,2]})",
      "[]",
      R"(["k"])",
      R"(["k","note"])",
      R"(["k","note",[1,2],"x"])",
      R"(["k","note",[1,2],])",
      R"([,"k","note",[1,2]])",
      R"(["k";"note",[1,2]])",
      R"(["k","note",[1,2])",
  };
  for (const std::string& text : refused) EXPECT_FALSE(decode_queue_entry(text)) << text;
}

TEST(QueueEntryCodec, SkipsDeeplyNestedUnknownValues) {
  // A reader that recursed once per bracket could exhaust its stack at this depth.
  constexpr int kDepth = 200'000;
  const std::string text = R"({"key":"k","deep":)" + std::string(kDepth, '[') +
                           std::string(kDepth, ']') + R"(,"kind":"note","payload":[1,2]})";
  EXPECT_EQ(decode_queue_entry(text), kEntry);
}

TEST(QueueEntryCodec, DecodesWhatTheKeyRulesWouldRefuse) {
  // Decoding checks the shape only: this key has a slash and a blank and the kind is empty, which
  // queue_put would refuse.
  const auto entry = decode_queue_entry(R"({"key":"../a b","kind":"","payload":[]})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->key, "../a b");
  EXPECT_EQ(entry->kind, "");
}

TEST(QueueEntryCodec, ErrorNamesTheShapeAndThePlace) {
  EXPECT_EQ(decode_queue_entry("\n  42").error(),
            "invalid type, expected struct QueueEntry at line 2 column 3");
  EXPECT_NE(decode_queue_entry(R"(["k","note"])").error().find("struct QueueEntry with 3 elements"),
            std::string::npos);
  EXPECT_NE(decode_queue_entry(R"({"key":"k","payload":[]})").error().find("missing field `kind`"),
            std::string::npos);
}

}  // namespace
}  // namespace vorlan::queue

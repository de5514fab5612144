/*
 * Builds framed request bodies and checks how read_framed_arguments() takes them apart. A frame is
 * a head of sizes, then a JSON array of the arguments and the places, then the parts' bytes; each
 * place names the null member that a part stands for. frame_of() writes such bodies, and the tests
 * then read them, damage single bytes or vary the JSON. The result keeps no bytes in view of its
 * own: the body is passed again to each accessor and must still be the one that was read.
 */
#include "webview/bridge/frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlan::webview {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A frame as the bridge writes one.
std::vector<std::uint8_t> frame_of(std::string_view json,
                                   const std::vector<std::vector<std::uint8_t>>& parts) {
  // The sizes are listed in the order in which the parts are appended below; the reader finds each
  // part by adding them up.
  std::vector<std::size_t> sizes;
  for (const auto& part : parts) sizes.push_back(part.size());
  std::vector<std::uint8_t> body = bytes_of(frame_head(json.size(), sizes));
  body.insert(body.end(), json.begin(), json.end());
  for (const auto& part : parts) body.insert(body.end(), part.begin(), part.end());
  return body;
}

TEST(FrameHead, IsTheSizesLittleEndian) {
  // Each number takes four bytes, lowest first: 0x01020304 becomes 04 03 02 01. The JSON size
  // leads, the part count (here 2) follows, then one size for each part, which makes 16 bytes.
  const std::size_t sizes[] = {0x01020304, 5};
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(frame_head(0x0a0b, sizes),
            std::string("\x0b\x0a\0\0\x02\0\0\0\x04\x03\x02\x01\x05\0\0\0", 16));
}

std::vector<std::uint8_t> copy_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(ReadFramedArguments, GivesTheArgumentsAndEachPartByName) {
  // One part holds a zero byte and one is empty; an empty part must still count as present.
  const std::vector<std::uint8_t> photo = {0, 1, 255}, empty = {};
  const auto body =
      frame_of(R"([{"key":"k","photo":null,"kind":"a","none":null} , [["photo"],["none"]]])",
               {photo, empty});
  auto framed = read_framed_arguments(body);
  ASSERT_TRUE(framed) << framed.error();
  // The arguments come back as the text that was sent, nulls included; the parts are not written
  // into it.
  EXPECT_EQ(framed->arguments(body), R"({"key":"k","photo":null,"kind":"a","none":null})");
  ASSERT_EQ(framed->part_count(), 2u);
  EXPECT_EQ(copy_of(framed->part(body, 0)), photo);
  EXPECT_TRUE(framed->part(body, 1).empty());
  EXPECT_EQ(copy_of(framed->part_named(body, "photo").value()), photo);
  EXPECT_TRUE(framed->part_named(body, "none").value().empty());
  // "key" is a member but no part stands for it, so it gives nothing, just as an unknown name
  // does.
  EXPECT_EQ(framed->part_named(body, "key"), std::nullopt);
  EXPECT_EQ(framed->part_named(body, "absent"), std::nullopt);
  // The parts lie inside the body.
  EXPECT_EQ(framed->part(body, 0).data(), body.data() + body.size() - 3);
}

TEST(ReadFramedArguments, RefusesEveryMalformedFrame) {
  const std::vector<std::uint8_t> part = {7, 8};
  const std::string good = R"([{"p":null},[["p"]]])";
  // Overwrites one number of a good frame, lowest byte first. Offset 0 is the JSON size, 4 the
  // part count and 8 the size of the first part.
  auto with_number = [&](std::size_t at, std::uint32_t value) {
    auto body = frame_of(good, {part});
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return body;
  };
  auto plus_byte = frame_of(good, {part});
  plus_byte.push_back(0);
  auto cut = frame_of(good, {part});
  cut.pop_back();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> body;
    // A piece of the error text, so a frame refused for another reason also fails the test.
    const char* why;
  };
  // The good frame has 12 bytes of head, 20 of JSON and 2 of part, 34 in all. Behind the first 8
  // bytes lie 26, room for six sizes, so a count of 7 is one too many. With the JSON size one
  // short, a byte is left over, and that is reported before the cut JSON is parsed. The later
  // cases keep the sizes right and break the JSON or its places.
  const Case cases[] = {
      {"empty", {}, "shorter than its head"},
      {"seven bytes", {1, 0, 0, 0, 1, 0, 0}, "shorter than its head"},
      {"a huge count", with_number(4, 0xffffffff), "more parts than the body can hold"},
      {"a count one past the body", with_number(4, 7), "more parts than the body can hold"},
      {"no part", frame_of("[{},[]]", {}), "carries no part"},
      {"a huge JSON size", with_number(0, 0xffffffff), "JSON runs past the end"},
      {"a huge part", with_number(8, 0xffffffff), "part runs past the end"},
      {"a part cut short", cut, "part runs past the end"},
      {"a byte left over", plus_byte, "left over"},
      {"a JSON one byte short", with_number(0, static_cast<std::uint32_t>(good.size() - 1)),
       "left over"},
      {"not an array", frame_of(R"({"p":null})", {part}), "expected ["},
      {"arguments not an object", frame_of(R"([["p"],[["p"]]])", {part}),
       "expected the arguments object"},
      {"a broken object", frame_of(R"([{"p":nul},[["p"]]])", {part}), "JSON is not"},
      {"no places", frame_of(R"([{"p":null}])", {part}), "expected a comma"},
      {"too few places", frame_of(R"([{"p":null},[]])", {part, part}), "expected a one-name path"},
      {"too many places", frame_of(R"([{"p":null,"q":null},[["p"],["q"]]])", {part}),
       "expected one place for each part"},
      {"a two-name path", frame_of(R"([{"p":null},[["p","q"]]])", {part}),
       "expected a one-name path"},
      {"an index path", frame_of(R"([{"p":null},[[0]]])", {part}), "JSON is not"},
      {"an empty path", frame_of(R"([{"p":null},[[]]])", {part}), "JSON is not"},
      {"a third element", frame_of(R"([{"p":null},[["p"]],1])", {part}), "expected ]"},
      {"text after it", frame_of(R"([{"p":null},[["p"]]] x)", {part}), "JSON is not"},
      {"a missing member", frame_of(R"([{"q":null},[["p"]]])", {part}), "no null member"},
      {"a member not null", frame_of(R"([{"p":[7,8]},[["p"]]])", {part}), "no null member"},
      {"null then overridden", frame_of(R"([{"p":null,"p":1},[["p"]]])", {part}), "no null member"},
      {"two parts for one member", frame_of(R"([{"p":null},[["p"],["p"]]])", {part, part}),
       "same argument"},
  };
  for (const Case& c : cases) {
    auto framed = read_framed_arguments(c.body);
    ASSERT_FALSE(framed) << c.what;
    EXPECT_NE(framed.error().find(c.why), std::string::npos) << c.what << ": " << framed.error();
  }
}

TEST(ReadFramedArguments, TheLastOfARepeatedNameCounts) {
  // The null comes last and overrides the 1, so the part may stand for "p". The table above holds
  // the opposite order, which is refused.
  const auto body = frame_of(R"([{"p":1,"p":null},[["p"]]])", {{9}});
  auto framed = read_framed_arguments(body);
  ASSERT_TRUE(framed) << framed.error();
  EXPECT_EQ(copy_of(framed->part_named(body, "p").value()), std::vector<std::uint8_t>{9});
}

// A frame of `count` parts, part i of one byte i standing for the member "p{i}"; `places` gives the
// order of the places, `after` is written after the members.
std::vector<std::uint8_t> many_parts(std::size_t count, const std::vector<std::size_t>& places,
                                     std::string_view after = "") {
  std::string arguments = "{", json_places = "[";
  std::vector<std::vector<std::uint8_t>> parts;
  for (std::size_t i = 0; i < count; ++i) {
    // Only the first member goes without a leading comma.
    arguments += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":null";
  }
  for (std::size_t i : places) {
    // The text starts as "[", so a length above 1 means that a place is already there and a comma
    // is due.
    json_places += (json_places.size() > 1 ? ",[\"p" : "[\"p") + std::to_string(i) + "\"]";
    // Parts follow the order of the places, not of the members, so the reader must pair them by
    // name. The byte is i modulo 256: p300 holds 44.
    parts.push_back({static_cast<std::uint8_t>(i)});
  }
  // `after` goes inside the closing brace, so it can repeat a member but must bring its own comma.
  return frame_of("[" + arguments + std::string(after) + "}," + json_places + "]]", parts);
}

// A page may send as many parts as its body holds, their places in any order: each is matched to
// its member, and a repeated or missing name among many is still caught.
TEST(ReadFramedArguments, ManyPartsAreEachMatchedToTheirMember) {
  // Large enough that comparing each place with each member, some 2.5 billion pairs, would be felt
  // as a slow test.
  constexpr std::size_t kParts = 50'000;
  std::vector<std::size_t> in_order, reversed, shuffled;
  for (std::size_t i = 0; i < kParts; ++i) {
    in_order.push_back(i);
    reversed.push_back(kParts - 1 - i);
    shuffled.push_back((i * 7919) % kParts);  // 7919 is prime to the count: each once
  }
  // Takes the list by value, so the lists shared by the cases stay as they are.
  auto with = [](std::vector<std::size_t> places, std::size_t at, std::size_t place) {
    places.insert(places.begin() + static_cast<std::ptrdiff_t>(at), place);
    return places;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> body;
    const char* refused;  // nullptr: read
  };
  // Inserting 7 at index 8 puts it right beside the first 7; at kParts it lies at the far end.
  // Neither distance nor shuffling may hide the repeat. In the last case the members end at
  // p49998, so p49999 has no member, and that is reported although the name also occurs twice.
  const Case cases[] = {
      {"in order", many_parts(kParts, in_order), nullptr},
      {"reversed", many_parts(kParts, reversed), nullptr},
      {"shuffled", many_parts(kParts, shuffled), nullptr},
      {"a member named again, null", many_parts(kParts, in_order, R"(,"p7":null)"), nullptr},
      {"a member named again, not null", many_parts(kParts, in_order, R"(,"p7":1)"),
       "no null member"},
      {"a place twice, at once", many_parts(kParts, with(in_order, 8, 7)), "same argument"},
      {"a place twice, far apart", many_parts(kParts, with(in_order, kParts, 7)), "same argument"},
      {"a place twice, shuffled", many_parts(kParts, with(shuffled, kParts / 2, shuffled[9])),
       "same argument"},
      {"a place of no member", many_parts(kParts - 1, with(in_order, kParts / 2, kParts - 1)),
       "no null member"},
  };
  for (const Case& c : cases) {
    auto framed = read_framed_arguments(c.body);
    if (c.refused != nullptr) {
      ASSERT_FALSE(framed) << c.what;
      EXPECT_NE(framed.error().find(c.refused), std::string::npos)
          << c.what << ": " << framed.error();
      continue;
    }
    ASSERT_TRUE(framed) << c.what << ": " << framed.error();
    ASSERT_EQ(framed->part_count(), kParts) << c.what;
    // A sample of 51 names, 0 to 49850 in steps of 997. Their bytes differ from one step to the
    // next: p997 holds 229, for instance.
    for (std::size_t i = 0; i < kParts; i += 997) {
      const auto part = framed->part_named(c.body, "p" + std::to_string(i));
      ASSERT_TRUE(part) << c.what << ": p" << i;
      EXPECT_EQ(copy_of(*part), std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)})
          << c.what << ": p" << i;
    }
  }
}

// A head may claim as many parts as the body has room for their sizes; the JSON then names fewer.
TEST(ReadFramedArguments, AHeadClaimingManyPartsIsRefusedByItsJson) {
  const std::string json = R"([{"p":null},[["p"]]])";
  // Empty parts need no bytes of their own, so the head alone, 8 + 4 * 4,000,000 bytes, makes the
  // sizes add up. The refusal can therefore come only from the JSON, which names one place.
  const std::vector<std::size_t> sizes(4'000'000, 0);
  const std::string head = frame_head(json.size(), sizes);
  std::vector<std::uint8_t> body(head.begin(), head.end());
  body.insert(body.end(), json.begin(), json.end());
  auto framed = read_framed_arguments(body);
  ASSERT_FALSE(framed);
  // The whole message is compared. Column 19 is the bracket that closes the places after the first
  // one, where a second place was due.
  EXPECT_EQ(framed.error(),
            "its JSON is not [arguments, places]: expected one place for each part at line 1 "
            "column 19");
}

}  // namespace
}  // namespace vorlan::webview

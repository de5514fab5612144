#include "webview/bridge/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlan::webview {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A frame as the bridge writes one.
std::vector<std::uint8_t> frame_of(std::string_view json,
                                   const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::size_t> sizes;
  for (const auto& part : parts) sizes.push_back(part.size());
  std::vector<std::uint8_t> body = bytes_of(frame_head(json.size(), sizes));
  body.insert(body.end(), json.begin(), json.end());
  for (const auto& part : parts) body.insert(body.end(), part.begin(), part.end());
  return body;
}

TEST(FrameHead, IsTheSizesLittleEndian) {
  const std::size_t sizes[] = {0x01020304, 5};
  EXPECT_EQ(frame_head(0x0a0b, sizes),
            std::string("\x0b\x0a\0\0\x02\0\0\0\x04\x03\x02\x01\x05\0\0\0", 16));
}

TEST(ReadFramedArguments, GivesTheArgumentsAndEachPartByName) {
  const std::vector<std::uint8_t> photo = {0, 1, 255}, empty = {};
  const auto body =
      frame_of(R"([{"key":"k","photo":null,"kind":"a","none":null} , [["photo"],["none"]]])",
               {photo, empty});
  auto framed = read_framed_arguments(body);
  ASSERT_TRUE(framed) << framed.error();
  EXPECT_EQ(framed->arguments, R"({"key":"k","photo":null,"kind":"a","none":null})");
  ASSERT_EQ(framed->parts.size(), 2u);
  EXPECT_EQ(framed->parts[0].name, "photo");
  EXPECT_EQ(std::vector<std::uint8_t>(framed->parts[0].bytes.begin(), framed->parts[0].bytes.end()),
            photo);
  EXPECT_EQ(framed->parts[1].name, "none");
  EXPECT_TRUE(framed->parts[1].bytes.empty());
  // The views lie inside the body.
  EXPECT_EQ(framed->parts[0].bytes.data(), body.data() + body.size() - 3);
}

TEST(ReadFramedArguments, RefusesEveryMalformedFrame) {
  const std::vector<std::uint8_t> part = {7, 8};
  const std::string good = R"([{"p":null},[["p"]]])";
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
    const char* why;
  };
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
  const auto body = frame_of(R"([{"p":1,"p":null},[["p"]]])", {{9}});
  auto framed = read_framed_arguments(body);
  ASSERT_TRUE(framed) << framed.error();
  EXPECT_EQ(framed->parts[0].name, "p");
}

// A page may send as many parts as its body holds; each is matched to its member in one pass, and
// a repeated name among many is still caught.
TEST(ReadFramedArguments, ManyPartsAreEachMatchedToTheirMember) {
  constexpr std::size_t kParts = 50'000;
  std::string arguments = "{", places = "[";
  std::vector<std::vector<std::uint8_t>> parts;
  for (std::size_t i = 0; i < kParts; ++i) {
    const std::string name = "p" + std::to_string(i);
    arguments += (i ? ",\"" : "\"") + name + "\":null";
    places += (i ? ",[\"" : "[\"") + name + "\"]";
    parts.push_back({static_cast<std::uint8_t>(i)});
  }
  arguments += "}";
  const auto body = frame_of("[" + arguments + "," + places + "]]", parts);
  auto framed = read_framed_arguments(body);
  ASSERT_TRUE(framed) << framed.error();
  ASSERT_EQ(framed->parts.size(), kParts);
  EXPECT_EQ(framed->parts[kParts - 1].name, "p" + std::to_string(kParts - 1));
  EXPECT_EQ(framed->parts[kParts - 1].bytes[0], static_cast<std::uint8_t>(kParts - 1));

  parts.push_back({0});
  const auto repeated = frame_of("[" + arguments + "," + places + R"(,["p7"]]])", parts);
  auto refused = read_framed_arguments(repeated);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("same argument"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace vorlan::webview

// The title and body of a notification are cut to what the servers show whole, between characters
// as a reader sees them.

#include "webview/plugins/notification_text.h"

#include <gtest/gtest.h>

#include "json/utf8.h"

namespace vorlan::webview::plugins {
namespace {

std::string times(std::size_t count, std::string_view text) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) all += text;
  return all;
}

TEST(NotificationText, LongTextIsCutWithAnEllipsisBetweenWholeCharacters) {
  const std::string acute = "\u0301";                                       // a combining accent
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one emoji, 5 values
  const std::string flag = "\U0001F1EB\U0001F1F7";                          // one flag, 2 values
  struct Case {
    std::string name;
    std::string text;
    std::string shown;
  };
  // The room is 64 scalar values, and the ellipsis takes one of them, which leaves 63 for text. A
  // letter with its accent is 2 values, so 31 pairs (62) fit and a 32nd would need 64. After 62
  // letters neither the emoji (5) nor a flag (2) fits in the one place left, so it is dropped
  // whole. Only a cluster that is itself too long is cut inside: "e" and 62 accents make 63.
  const std::vector<Case> cases{
      {"short", "Field report saved", "Field report saved"},
      {"empty", "", ""},
      {"exactly the room", times(64, "a"), times(64, "a")},
      {"one over", times(65, "a"), times(63, "a") + "…"},
      {"two-byte letters", times(65, "é"), times(63, "é") + "…"},
      {"four-byte letters", times(70, "\U0001D49C"), times(63, "\U0001D49C") + "…"},
      {"letter and its accent kept together", times(40, "e" + acute), times(31, "e" + acute) + "…"},
      {"emoji sequence kept whole", times(62, "a") + family, times(62, "a") + "…"},
      {"flag kept whole", times(62, "a") + flag + flag, times(62, "a") + "…"},
      {"one cluster longer than the room", "e" + times(300, acute), "e" + times(62, acute) + "…"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    const std::string shown = shorten_text(one.text, 64);
    EXPECT_EQ(shown, one.shown);
    EXPECT_TRUE(json::is_valid_utf8(shown));
    EXPECT_LE(json::count_scalar_values(shown), 64u);
  }
}

TEST(NotificationText, AHugeBodyComesDownToTheBodysRoom) {
  // 5 << 20 is 5,242,880 letters.
  const std::string huge = times(5 << 20, "x");
  const std::string shown = shorten_text(huge, kMaxNotificationBody);
  EXPECT_EQ(shown, std::string(kMaxNotificationBody - 1, 'x') + "…");
  // "Title " is 6 characters: ten of them make 60, "Tit" brings 63 and the ellipsis 64, the
  // title's room.
  EXPECT_EQ(shorten_text(times(200, "Title "), kMaxNotificationTitle),
            times(10, "Title ") + "Tit…");
}

}  // namespace
}  // namespace vorlan::webview::plugins

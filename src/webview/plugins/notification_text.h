#pragma once

// The title and body of a notification, bounded to what the notification servers show whole.
//
// A server shows a notification as a small popup: the narrowest common ones show about one line of
// title and five lines of body before they cut the rest off, some do not show it at all, and a
// body of megabytes can wedge one. So a longer text is cut, not refused: the page's notification
// still appears, and its start says what it is about. Lengths count characters (Unicode scalar
// values), not bytes, so that every script gets the same room.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlan::webview::plugins {

inline constexpr std::size_t kMaxNotificationTitle = 64;
inline constexpr std::size_t kMaxNotificationBody = 256;

// `text` (well-formed UTF-8) when it holds at most `max_characters` characters. Else its start
// followed by "…", at most `max_characters` characters in all, cut where a reader sees two
// characters meet: never inside a letter with its accents, an emoji sequence or a flag, unless
// one such cluster is longer than the room itself.
std::string shorten_text(std::string_view text, std::size_t max_characters);

}  // namespace vorlan::webview::plugins

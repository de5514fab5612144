#include "webview/plugins/notification_text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "json/utf8.h"

namespace vorlan::webview::plugins {
namespace {

constexpr std::string_view kEllipsis = "…";

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte offset at which the character numbered `count` (from 0) starts.
std::size_t offset_of_character(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t seen = 0; offset < text.size(); ++offset) {
    if (!is_continuation(text[offset]) && seen++ == count) break;
  }
  return offset;
}

// The last boundary between two user-perceived characters at or before `offset`; 0 when none.
std::size_t cluster_boundary_before(std::string_view text, std::size_t offset) {
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  ubrk_setUText(breaks, utext, &status);
  std::size_t boundary = 0;
  if (U_SUCCESS(status)) {
    // On UTF-8 text the iterator's offsets are byte offsets.
    const auto at = static_cast<int32_t>(offset);
    const int32_t found = ubrk_isBoundary(breaks, at) ? at : ubrk_preceding(breaks, at);
    if (found != UBRK_DONE) boundary = static_cast<std::size_t>(found);
  }
  ubrk_close(breaks);
  utext_close(utext);
  return boundary;
}

}  // namespace

std::string shorten_text(std::string_view text, std::size_t max_characters) {
  if (json::count_scalar_values(text) <= max_characters) return std::string(text);
  if (max_characters == 0) return {};
  const std::size_t room = offset_of_character(text, max_characters - 1);
  std::size_t cut = cluster_boundary_before(text, room);
  // One cluster longer than the room (a letter under hundreds of accents) is cut between its
  // characters: what is left still fits.
  if (cut == 0) cut = room;
  return std::string(text.substr(0, cut)) + std::string(kEllipsis);
}

}  // namespace vorlan::webview::plugins

#pragma once

// The text of the verification prompt, made from the reason the web application gives.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlan::app_lock {

inline constexpr std::size_t PROMPT_MAX_CHARS = 120;

// The words of `reason` (maximal runs of characters that are not Unicode White_Space) joined by
// single blanks, cut to their first PROMPT_MAX_CHARS Unicode scalar values (a blank at the cut
// stays); "Unlock VORLAN" when there is no word. Every other character belongs to a word, U+0000,
// U+200B and U+FEFF included. `reason` must be UTF-8; an ill-formed byte counts as one character
// of a word and is copied unchanged. Pure; any thread.
std::string prompt_message(std::string_view reason);

}  // namespace vorlan::app_lock

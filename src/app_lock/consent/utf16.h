#pragma once

// Between the UTF-8 texts of the program and the UTF-16 texts of the consent verifier. Pure
// functions; any thread.

#include <string>
#include <string_view>

namespace vorlan::app_lock::consent {

// Every character of `text`, NUL included; each maximal ill-formed UTF-8 sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Every character of `text`; each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace vorlan::app_lock::consent

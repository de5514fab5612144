/*
 * Words a Failure in three steps: message_of picks the UTF-16 source, its trailing white space is
 * cut, and the rest is converted to UTF-8 and joined with the code.
 */
#include "app_lock/consent/failure_text.h"

#include <cstdint>
#include <cstdio>

#include "app_lock/consent/utf16.h"

namespace vorlan::app_lock::consent {
namespace {

std::u16string message_of(const ConsentSystem& system, const Failure& failure) {
  // Error information, once present, is final: when all its texts are empty the result is empty
  // too, and the system's message is not consulted.
  if (!failure.error_info) return system.system_message(failure.code);
  const ErrorInfo& info = *failure.error_info;
  if (info.restricted) {
    if (!info.restricted->restricted_description.empty()) {
      return info.restricted->restricted_description;
    }
    if (!info.restricted->description.empty()) return info.restricted->description;
  }
  return info.description;
}

std::u16string_view without_trailing_white_space(std::u16string_view text) {
  while (!text.empty() && ((text.back() >= u'\t' && text.back() <= u'\r') || text.back() == u' ')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string code_text(HResult code) {
  // Ten characters, "0x" and eight digits, and the terminating NUL.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(code));
  return text;
}

std::string failure_text(const ConsentSystem& system, const Failure& failure) {
  // Kept in a named variable because the trimmed view points into it.
  const std::u16string full = message_of(system, failure);
  const std::string message = utf16_to_utf8(without_trailing_white_space(full));
  if (message.empty()) return code_text(failure.code);
  return message + " (" + code_text(failure.code) + ")";
}

}  // namespace vorlan::app_lock::consent

#pragma once

// A text built in a buffer of a fixed size, for code that may neither allocate nor take a lock: a
// signal's handler, or a process about to end on a fatal error. Every member is async-signal-safe.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/utf8_prefix.h"

namespace vorlan::system {

template <std::size_t Capacity>
class FixedText {
 public:
  // Appends what fits of `text`, cut where a UTF-8 character begins; when not all of it fits, the
  // rest and everything appended later is dropped, and `cut` turns true.
  FixedText& append(std::string_view text) noexcept {
    if (cut_) return *this;
    const std::string_view fitting = utf8_prefix(text, room());
    for (const char c : fitting) data_[size_++] = c;
    data_[size_] = '\0';
    cut_ = fitting.size() < text.size();
    return *this;
  }

  FixedText& append_decimal(std::intmax_t number) noexcept {
    if (number < 0) append("-");
    // The magnitude as unsigned, so that the smallest number has one too.
    std::uintmax_t magnitude =
        number < 0 ? 0 - static_cast<std::uintmax_t>(number) : static_cast<std::uintmax_t>(number);
    return append_digits(magnitude, 10);
  }

  // "0x" and the lowercase hexadecimal digits of `number`.
  FixedText& append_hex(std::uintptr_t number) noexcept {
    append("0x");
    return append_digits(number, 16);
  }

  // Keeps the first `size` bytes (all of them when there are fewer), and what is appended after.
  void truncate(std::size_t size) noexcept {
    if (size >= size_) return;
    size_ = size;
    data_[size_] = '\0';
    cut_ = false;
  }

  std::string_view view() const noexcept { return {data_, size_}; }
  // Ends with a NUL, for the system's calls.
  const char* c_str() const noexcept { return data_; }
  std::size_t room() const noexcept { return Capacity - size_; }
  bool cut() const noexcept { return cut_; }

 private:
  FixedText& append_digits(std::uintmax_t number, unsigned base) noexcept {
    char digits[sizeof(std::uintmax_t) * 8];
    std::size_t count = 0;
    do {
      digits[count++] = "0123456789abcdef"[number % base];
      number /= base;
    } while (number != 0);
    char in_order[sizeof digits];
    for (std::size_t i = 0; i < count; ++i) in_order[i] = digits[count - 1 - i];
    return append(std::string_view(in_order, count));
  }

  char data_[Capacity + 1]{};
  std::size_t size_ = 0;
  bool cut_ = false;
};

}  // namespace vorlan::system

#pragma once

// Writing a whole buffer to a descriptor, however many calls the system needs for it.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vorlan::system {

// Why a whole write stopped short: the errno of the write that failed, or 0 when a write took
// nothing without an error (some file systems and special files answer so, and asking again
// would spin for ever); `left` bytes had not been written.
struct WriteStopped {
  int error_number = 0;
  std::size_t left = 0;
};

// Writes all of `bytes` to `fd`, from its current position, asking again after a short write or
// an interruption (EINTR). The loop is one for every writer; how a failure is told is the
// caller's: write_stopped_text below, the queue's own texts, or nothing (the crash report).
std::expected<void, WriteStopped> write_all(int fd, std::span<const std::byte> bytes);

// "{action}: " and why: the system's text for the error (os_error.h), or, for a write that took
// nothing, "the system took none of the {left} bytes left to write".
std::string write_stopped_text(std::string_view action, const WriteStopped& stopped);

}  // namespace vorlan::system

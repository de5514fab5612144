#pragma once

// The system's text for an errno value, as every failure that comes from a system call is worded.

#include <string>
#include <string_view>

namespace vorlan::system {

// The strerror text followed by " (os error N)": "No such file or directory (os error 2)".
// Thread-safe (strerror_r).
std::string os_error_text(int error_number);

// "{action}: " and the same: "cannot open \"a.csv\": Permission denied (os error 13)".
std::string os_error_text(std::string_view action, int error_number);

}  // namespace vorlan::system

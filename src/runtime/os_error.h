#pragma once

#include <string>

namespace vorlan::runtime {

// The system's error text for an errno value: its strerror text followed by " (os error N)".
std::string os_error_text(int error_number);

}  // namespace vorlan::runtime

#include "system/os_error.h"

#include <string.h>

namespace vorlan::system {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r gives a pointer to the text, which may or may not be `buffer`.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(std::string_view action, int error_number) {
  return std::string(action) + ": " + os_error_text(error_number);
}

}  // namespace vorlan::system

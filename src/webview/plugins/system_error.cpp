#include "webview/plugins/system_error.h"

#include <string.h>

namespace vorlan::webview::plugins {

std::string system_error(std::string_view action, int error_number) {
  char buffer[256];
  // The GNU form: returns the text, which may or may not be in `buffer`.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(action) + ": " + text + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace vorlan::webview::plugins

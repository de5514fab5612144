#include "queue/system_error.h"

#include <cerrno>
#include <cstring>

namespace vorlan::queue {

std::string system_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns either `buffer` or a static text; both are safe to copy here.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

SystemError system_error(int code) { return {code, system_error_text(code)}; }

bool is_not_found(const SystemError& error) {
  return error.code == ENOENT || error.code == ENOTDIR;
}

}  // namespace vorlan::queue

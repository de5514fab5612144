#pragma once

// How a failed file operation is described to the hosted application.

#include <string>

namespace vorlan::queue {

// A failure of the file layer: the errno value (0 for a failure detected without one) and its text.
struct SystemError {
  int code = 0;
  std::string text;
};

// `code` with the system's text for it followed by " (os error <code>)", e.g.
// "No such file or directory (os error 2)". Thread-safe.
SystemError system_error(int code);

// True for the codes that mean the file or a directory on its path is not there.
bool is_not_found(const SystemError& error);

}  // namespace vorlan::queue

#include "webview/detail/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace vorlan::webview::detail {

// Until the panic layer is on main: report and abort.
void fatal(std::string message) {
  std::fprintf(stderr, "VORLAN: %s\n", message.c_str());
  std::abort();
}

}  // namespace vorlan::webview::detail

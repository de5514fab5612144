#include "webview/gtk/process_end.h"

#include <cstdio>
#include <cstdlib>

#include "panic/process_main.h"

namespace vorlan::webview::gtk {

void end_process(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

void end_process_after_panic() { end_process(kPanicExitCode); }

}  // namespace vorlan::webview::gtk

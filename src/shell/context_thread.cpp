#include "shell/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "panic/panic.h"
#include "panic/process_main.h"
#include "runtime/thread.h"

namespace vorlan::shell {

webview::AppContext build_context_on_thread(std::move_only_function<webview::AppContext()> body) {
  auto thread = runtime::spawn_thread(std::string(CONTEXT_THREAD_NAME), CONTEXT_THREAD_STACK_BYTES,
                                      std::move(body));
  if (!thread) panic("unable to create thread with 8MiB stack: " + thread.error());
  auto context = thread->join();
  if (!context) {
    // The hooks have reported the panic on the context thread already; no window exists yet.
    std::fwrite(CONTEXT_THREAD_PANICKED_LINE.data(), 1, CONTEXT_THREAD_PANICKED_LINE.size(),
                stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kPanicExitCode);
  }
  return std::move(*context);
}

}  // namespace vorlan::shell

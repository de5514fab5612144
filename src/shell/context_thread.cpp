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
  auto thread = runtime::spawn_thread(std::string(kContextThreadName), kContextThreadStackBytes,
                                      std::move(body));
  if (!thread) panic("unable to create thread with 8MiB stack: " + thread.error());
  auto context = thread->join();
  if (!context) {
    // The hooks have reported the panic on the context thread already; no window exists yet.
    std::fwrite(kContextThreadPanickedLine.data(), 1, kContextThreadPanickedLine.size(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kPanicExitCode);
  }
  return std::move(*context);
}

}  // namespace vorlan::shell

// Returns from main while a job of the process's run time keeps panicking, so that the exit
// handlers run while that thread uses the panic hook chain. Exits 0; a sanitizer report of a use
// after free or a double free is the fault this probe looks for.
#include <unistd.h>

#include <atomic>
#include <string>

#include "panic/panic.h"
#include "panic/panic_hook.h"
#include "runtime/runtime.h"

namespace {

std::atomic<int> panics{0};

}  // namespace

int main() {
  alarm(30);  // a run that hangs (a sanitizer report can) ends, and fails its test
  // A hook that owns memory of its own, as a real one does.
  vorlan::chain_panic_hook(
      [text = std::string(100, 'h')](const vorlan::PanicInfo& info, const vorlan::PanicHook&) {
        if (text.size() + vorlan::panic_message(info).size() == 0) std::abort();
      });
  auto job = vorlan::runtime::global_runtime().spawn_blocking([] {
    for (;;) {
      (void)vorlan::catch_panic([] { vorlan::panic("while the process exits"); });
      ++panics;
    }
  });
  if (!job) return 2;
  while (panics < 100) {
  }
  return 0;
}

// A small program run as a child process by the crash report tests: it installs the crash report
// hook, sets the report path or not, and panics in the way its first argument names.
//
//   crash_probe early                   panics before the path is set
//   crash_probe main <path>             panics on the main thread with a text
//   crash_probe foreign <path>          panics with a payload that is not a text
//   crash_probe twice <path>            panics on another thread, then on the main thread
//   crash_probe context                 panics on the context thread
//   crash_probe report <result>         report_probe(result)

#include <cstdio>
#include <string>
#include <string_view>

#include "panic/panic.h"
#include "panic/process_main.h"
#include "runtime/thread.h"
#include "shell/commands.h"
#include "shell/context_thread.h"
#include "shell/crash_report.h"

namespace {

int argument_count = 0;
char** arguments = nullptr;

std::string_view argument(int index) { return index < argument_count ? arguments[index] : ""; }

void probe_main() {
  using namespace vorlan;
  shell::install_crash_report_hook();
  const std::string_view mode = argument(1);
  if (mode == "report") shell::report_probe(argument(2));
  if (mode == "context") {
    shell::build_context_on_thread(
        []() -> webview::AppContext { panic("the context could not be built"); });
    std::puts("the process went on after the context thread panicked");
    return;
  }
  if (mode != "early") {
    shell::CRASH_REPORT_PATH.set(std::string(argument(2)));
    shell::CRASH_REPORT_PATH.set("/a/later/path/is/dropped");
  }
  if (mode == "foreign") panic_with_payload(42);
  if (mode == "twice") {
    auto thread =
        runtime::spawn_thread("worker", 1 << 20, [] { panic("first panic, on a worker"); });
    if (!thread || thread->join()) std::puts("the worker did not panic");
    panic("second panic");
  }
  panic("the shell failed on purpose");
}

}  // namespace

int main(int argc, char** argv) {
  argument_count = argc;
  arguments = argv;
  return vorlan::run_process_main(probe_main);
}

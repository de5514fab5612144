// A test build of the shell: the same start-up as vorlan-desktop, with one panic provoked where its
// argument says, to show what the crash report hook leaves behind in a real run.
//
//   shell_panic_run main      panics on the main thread once the setup hook has opened the window
//   shell_panic_run context   panics on the context thread

#include <string_view>

#include "panic/panic.h"
#include "panic/process_main.h"
#include "shell/context_thread.h"
#include "shell/crash_report.h"
#include "shell/run.h"
#include "shell/setup.h"

namespace {

std::string_view mode;

void panic_main() {
  using namespace vorlan;
  shell::install_crash_report_hook();
  if (mode == "context") {
    shell::build_context_on_thread(
        []() -> webview::AppContext { panic("the application context could not be built"); });
    return;
  }
  shell::ServerCheck check = shell::resolve_server_url();
  webview::Builder builder;
  shell::configure_shell(builder, check);
  builder.setup([check](const webview::AppHandle& app) mutable {
    auto opened = shell::setup_shell(app, std::move(check));
    app.run_on_main_thread([] { panic("the shell failed on purpose, with its window open"); });
    return opened;
  });
  shell::run_application(std::move(builder), shell::build_shell_context());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) mode = argv[1];
  return vorlan::run_process_main(panic_main);
}

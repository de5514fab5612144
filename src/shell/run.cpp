/*
 * Assembles the application and enters its event loop. The server check is resolved once, shown to
 * the single-instance guard, then moved into the setup hook, which runs later, from inside the
 * loop. Crash reporting is installed first, so that it covers the steps after it.
 */
#include "shell/run.h"

#include <utility>

#include "context/app_context.h"
#include "context/configuration.h"
#include "panic/panic.h"
#include "panic/process_main.h"
#include "runtime/thread.h"
#include "shell/crash_report.h"
#include "shell/dispatch.h"
#include "shell/fatal_crash_report.h"
#include "shell/loaded_plugins.h"
#include "shell/setup.h"
#include "shell/single_instance.h"
#include "webview/gtk/gtk_backend.h"
#include "webview/paths.h"

namespace vorlan::shell {

void configure_shell(webview::Builder& builder, ServerCheck check) {
  builder.manage<LoadedPlugins>();
  builder.command_handler(dispatch_native_command);
  // Reads `check` before the next statement moves it away; swapping the two would publish a
  // moved-from value.
  builder.manage<ServerUrl>(make_server_url(check));
  // `mutable` lets the hook move its own `check` out, so it is good for one call.
  builder.setup([check = std::move(check)](const webview::AppHandle& app) mutable {
    return setup_shell(app, std::move(check));
  });
}

webview::AppContext build_shell_context() {
  return build_context_on_thread(
      [pages = context::built_in_pages()]() mutable { return context::build_app_context(pages); });
}

void run_application(webview::Builder builder, webview::AppContext context,
                     const std::function<void(const webview::AppHandle&)>& built) {
  auto app = std::move(builder).build(std::move(context), webview::gtk::make_gtk_backend());
  if (!app) panic("failed to run the VORLAN shell: " + app.error());
  if (built) built(app->handle());
  std::move(*app).run();
}

void run_shell() {
  install_crash_report_hook();
  install_fatal_crash_reports();
  // The folders are read once: the guard, the queue and the engine's stores all use these.
  const webview::UserFolders folders = webview::read_user_folders();
  ServerCheck check = resolve_server_url();
  // Before anything is written: a later start on the same folders ends here.
  RunningInstance instance =
      run_alone_or_hand_over(webview::app_data_dir(folders, context::kAppIdentifier), check);
  webview::Builder builder;
  builder.user_folders(folders);
  configure_shell(builder, std::move(check));
  // Capturing `instance` by reference is sound because run_application never returns, so this
  // frame and the guard it holds outlive the callback.
  run_application(std::move(builder), build_shell_context(),
                  [&instance](const webview::AppHandle& app) { instance.present_windows_of(app); });
}

}  // namespace vorlan::shell

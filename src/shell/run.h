#pragma once

// The shell's start-up on the main thread, from the process entry until the event loop runs.
//
// `run_shell` is made of the functions below, in this order, so that a program built from the same
// libraries (a probe runner, a test program) can assemble the same application and change one
// step.

#include <functional>

#include "shell/context_thread.h"
#include "shell/server_url.h"
#include "webview/builder.h"
#include "webview/config.h"

namespace vorlan::shell {

// Registers, on `builder`: LoadedPlugins (all false), `dispatch_native_command` as the command
// handler, ServerUrl made from `check`, and the setup hook, which owns `check` and hands it to
// `setup_shell`.
void configure_shell(webview::Builder& builder, ServerCheck check);

// The shell's own pages, then the application context built from them on the context thread.
webview::AppContext build_shell_context();

// Builds the application on the GTK backend and runs it; never returns. A build that fails is a
// panic: "failed to run the VORLAN shell: <why>". `built`, when given, gets the application once
// it is built, before its event loop runs.
[[noreturn]] void run_application(webview::Builder builder, webview::AppContext context,
                                  const std::function<void(const webview::AppHandle&)>& built = {});

// The whole start-up: the crash report hook and the reports of fatal signals and errors, the guard
// that lets one program run per set of folders (single_instance.h: a later start hands over to the
// one that runs and ends here), the server URL, the builder, the context, the run. Never returns.
[[noreturn]] void run_shell();

}  // namespace vorlan::shell

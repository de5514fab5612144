#pragma once

// The application's command handler: every application command call that passed the access check
// comes through here, on the main thread. Which commands exist, and how each runs, is the command
// table's (context/app_commands.h).

#include "webview/bridge/command.h"

namespace vorlan::shell {

// Matches the call's name, whole and case-sensitive, against the command table, reads its
// arguments in a fixed order and answers it; a command that runs as a task is handed, whole, to
// its task on the async run time, which answers later. The first argument that is missing or of
// the wrong kind rejects the call and its command does not run. Gives false, releasing the call
// unanswered, for a name that matches no command; true otherwise. `report_probe` ends the process.
bool dispatch_native_command(webview::CommandCall call);

}  // namespace vorlan::shell

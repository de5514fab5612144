#pragma once

// The application's command handler: every application command call that passed the access check
// comes through here, on the main thread.

#include <optional>
#include <string_view>

#include "webview/command.h"

namespace vorlan::shell {

enum class NativeCommand {
  queue_put,
  queue_get,
  queue_list,
  queue_remove,
  queue_stats,
  queue_location,
  server_url,
  native_capabilities,
  report_probe,
  app_lock_status,
  app_lock_authenticate,
};

// The command of that exact name (whole, byte for byte, case-sensitive), or nothing.
std::optional<NativeCommand> match_native_command(std::string_view name);

// Matches the call's name, reads its arguments in a fixed order and answers it; the two app-lock
// commands are handed, whole, to their tasks on the async run time, which answer later. The first
// argument that is missing or of the wrong kind rejects the call and its command does not run.
// Gives false, releasing the call unanswered, for a name that matches no command; true otherwise.
// `report_probe` ends the process.
bool dispatch_native_command(webview::CommandCall call);

}  // namespace vorlan::shell

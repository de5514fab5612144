#pragma once

// The application's command handler, as the bridge calls it.

#include <functional>

#include "webview/bridge/command.h"

namespace vorlan::webview {

// Called on the main thread with each application command call that passed the access check
// (plugin calls never reach it). Returns true when the call has been or will be answered, false
// when it names no command of the application: the handler released it unanswered and the shell
// rejects it as not found.
using CommandHandler = std::function<bool(CommandCall call)>;

}  // namespace vorlan::webview

#pragma once

// The calling window of a command call, for commands that act on it.

#include <expected>
#include <memory>
#include <string>

#include "webview/bridge/command.h"
#include "webview/window.h"

namespace vorlan::webview {

// The window that holds the call's web view, when every web view of that window bears the window's
// own label (a window made together with its one web view, as every window of this shell is).
// Otherwise, and when the window has gone, the shell's message for such a caller. Any thread.
std::expected<std::shared_ptr<Window>, std::string> calling_webview_window(const CommandCall& call);

}  // namespace vorlan::webview

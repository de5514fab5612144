#pragma once

// The setup hook: what the shell does once the event loop is ready, on the main thread, before any
// window exists.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/server_url.h"
#include "webview/app.h"
#include "webview/bridge/plugin.h"
#include "webview/window.h"

namespace vorlan::shell {

// The optional plugins with their defaults, in the order they start: notification, dialog, fs.
std::vector<std::unique_ptr<webview::Plugin>> optional_plugins();

// True when the plugin started. Otherwise writes "VORLAN: the <name> plugin did not start and is
// turned off: <why>" to standard error and gives false.
bool plugin_started(std::string_view name, const std::expected<void, std::string>& outcome);

// The "main" window: the launcher page, "VORLAN", 1440 x 900, at least 360 x 560, with the
// navigation policy and the no-copy page for a failed load, each owning the accepted server URL (or
// nothing when it was refused).
webview::WindowConfig main_window_config(const ServerCheck& check);

// In order: sets CRASH_REPORT_PATH from the application data directory (silently skipped when
// there is none) and removes the pieces of reports that ended processes left beside it
// (remove_abandoned_crash_report_parts); starts `plugins` in their order, each through
// plugin_started; records which of notification, dialog and fs started in LoadedPlugins (skipped
// when it is missing or poisoned); adds the hosted-app capability when the server URL was accepted;
// opens the "main" window. Only a window that cannot be opened is an error.
std::expected<void, std::string> setup_shell(const webview::AppHandle& app, ServerCheck check,
                                             std::vector<std::unique_ptr<webview::Plugin>> plugins);

// The same with the optional plugins.
std::expected<void, std::string> setup_shell(const webview::AppHandle& app, ServerCheck check);

}  // namespace vorlan::shell

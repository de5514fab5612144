#pragma once

// The application's setup hook.

#include <expected>
#include <functional>
#include <string>

namespace vorlan::webview {

class AppHandle;

// Runs once, on the main thread, when the event loop is ready; an error is a panic of the shell.
using SetupHook = std::function<std::expected<void, std::string>(const AppHandle& app)>;

}  // namespace vorlan::webview

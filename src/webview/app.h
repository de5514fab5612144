#pragma once

// The application handle: what the setup hook, commands, plugins and the backend reach the running
// application through (the backend's own calls are in backend_handle.h). A handle is a cheap,
// copyable reference; every copy refers to the same application. Any thread may hold and copy
// handles; the methods say where they may be called.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webview/access/authority.h"
#include "webview/bridge/command.h"
#include "webview/bridge/plugin.h"
#include "webview/config.h"
#include "webview/pages/assets.h"
#include "webview/paths.h"
#include "webview/state.h"
#include "webview/window.h"

namespace vorlan::webview {

namespace detail {
struct AppState;
}

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}

  // --- Managed state (any thread) ---
  // The registered T; a type never registered is a panic.
  template <typename T>
  T& state() const {
    return states().get<T>();
  }
  // The registered T, or nullptr.
  template <typename T>
  T* try_state() const {
    return states().find<T>();
  }
  const StateRegistry& states() const;

  // --- Configuration (any thread) ---
  const AppConfiguration& config() const;
  const AppPackageInfo& package_info() const;
  // The user's folders, as the builder was given them.
  const UserFolders& user_folders() const;
  // The user's data folder joined with the application identifier, or "unknown path".
  std::expected<std::filesystem::path, std::string> app_data_dir() const;
  std::string_view invoke_key() const;

  // --- Access authority and assets (any thread) ---
  AccessAuthority& authority() const;
  const AssetProvider& asset_provider() const;

  // --- Plugins (main thread) ---
  // Runs the plugin's initialisation; on success keeps it, routes the calls whose key is
  // "plugin:{name}|{command}" to it, and gives its page script to web views created afterwards.
  // A plugin that fails, or whose name is taken, is dropped and the error returned.
  std::expected<void, std::string> register_plugin(std::unique_ptr<Plugin> plugin) const;

  // --- Windows ---
  // Main thread: makes the window with its one web view (label = the window's) and shows it.
  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowConfig config) const;
  // Any thread: the open window with that label, or nullptr.
  std::shared_ptr<Window> get_window(std::string_view label) const;

  // --- The main thread ---
  // Runs `task` on the main thread (through the event loop); false when the loop has ended and the
  // task was dropped. Any thread.
  bool run_on_main_thread(std::function<void()> task) const;
  // Whether the caller is on the main thread (the one that built the application).
  bool on_main_thread() const;

 private:
  friend class BackendHandle;
  std::shared_ptr<detail::AppState> state_;
};

}  // namespace vorlan::webview

#pragma once

// The application handle: what the setup hook, commands, plugins and the backend reach the running
// application through. A handle is a cheap, copyable reference; every copy refers to the same
// application. Any thread may hold and copy handles; the methods say where they may be called.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webview/authority.h"
#include "webview/command.h"
#include "webview/config.h"
#include "webview/ipc.h"
#include "webview/page_server.h"
#include "webview/plugin.h"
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

  // --- Called by the backend (main thread) ---
  // A request on the own scheme: the page with its content type and policy header, or nothing.
  std::optional<ServedPage> serve_page(std::string_view request_path) const;
  // A request on the bridge: checks the invocation key, then the access, then routes the call to
  // the command handler or to its plugin. `sink` gets the one reply, on the main thread, possibly
  // before this returns. Refusals (a wrong key, no grant, a plugin that is not running) never
  // reach a handler; a command that its handler does not know is rejected as not found.
  void handle_ipc(IpcRequest request, ReplySink sink) const;
  // The checks of a bridge request that need no body, in order: the method is POST, the URL is on
  // ipc://localhost/, the invocation key matches, the request comes from a known web view. The
  // rejection when one fails, nothing when the body may be read. handle_ipc makes them again.
  std::optional<CommandReply> refuse_ipc_head(const IpcRequest& request) const;
  // The backend's window has gone: its Window no longer answers native handle requests and its
  // label is free again.
  void window_destroyed(std::string_view label) const;

 private:
  std::shared_ptr<detail::AppState> state_;
};

}  // namespace vorlan::webview

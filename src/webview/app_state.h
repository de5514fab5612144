/*
 * Gathers what the application's handles and the bridge share into one object, which is itself the
 * MainThread through which other threads post work. Only the invoke key and the state registry are
 * given at construction; the rest starts empty and is assigned from outside. `backend` must be set
 * before post is called, because post forwards to it without a check.
 */
#pragma once

// The running application's shared state, behind AppHandle. Private to the web-view layer.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "webview/access/authority.h"
#include "webview/backend.h"
#include "webview/bridge/command_handler.h"
#include "webview/bridge/invoke_key.h"
#include "webview/bridge/plugin.h"
#include "webview/config.h"
#include "webview/main_thread.h"
#include "webview/pages/assets.h"
#include "webview/paths.h"
#include "webview/setup_hook.h"
#include "webview/state.h"
#include "webview/window.h"

namespace vorlan::webview::detail {

struct AppState final : MainThread {
  AppState(InvokeKey key, StateRegistry registry)
      : invoke_key(std::move(key)), states(std::move(registry)) {}

  // A default-made id equals no running thread's, so is_current answers false everywhere until
  // this is assigned.
  std::thread::id main_thread;
  InvokeKey invoke_key;
  StateRegistry states;
  CommandHandler handler;
  SetupHook setup;

  AppConfiguration config;
  UserFolders folders;
  AppPackageInfo package_info;
  std::optional<Image> window_icon;
  std::optional<std::vector<std::string>> global_api_scripts;
  std::unique_ptr<AssetProvider> assets;
  std::unique_ptr<AccessAuthority> authority;
  // Declared before the windows and plugins, so it is destroyed after them.
  std::unique_ptr<Backend> backend;

  // Guards `windows`. Plugins are only touched on the main thread.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  std::vector<std::unique_ptr<Plugin>> plugins;

  bool is_current() const override { return std::this_thread::get_id() == main_thread; }
  bool post(std::function<void()> task) const override { return backend->post(std::move(task)); }
};

}  // namespace vorlan::webview::detail

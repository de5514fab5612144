#pragma once

// The builder: the application's managed state, command handler and setup hook, then the build
// from an application context and a backend.
//
// The builder and the App it builds live on the main thread: construct, configure, build and run
// there.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "webview/app.h"
#include "webview/backend.h"
#include "webview/bridge/command_handler.h"
#include "webview/bridge/invoke_key.h"
#include "webview/config.h"
#include "webview/paths.h"
#include "webview/setup_hook.h"
#include "webview/state.h"

namespace vorlan::webview {

class App;

class Builder {
 public:
  // The defaults: a fresh invocation key from the system's random source, no managed state, a
  // command handler that handles nothing, no setup hook.
  Builder();

  // Constructs a T in place and registers it; a second T is a panic.
  template <typename T, typename... Args>
  Builder& manage(Args&&... args) {
    states_.emplace<T>(std::forward<Args>(args)...);
    return *this;
  }
  // Replaces the current command handler.
  Builder& command_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  // The user's folders that the application uses; by default those of the environment when the
  // builder was made.
  Builder& user_folders(UserFolders folders);

  const InvokeKey& invoke_key() const { return invoke_key_; }

  // Builds the application on the calling thread, which becomes its main thread: the access
  // authority from the context's rules, the asset provider, then `backend->init`. An error (no page
  // provider, a static grant that does not compile, a backend that cannot start) comes with a
  // message. The builder is used up.
  std::expected<App, std::string> build(AppContext context, std::unique_ptr<Backend> backend) &&;

 private:
  InvokeKey invoke_key_;
  StateRegistry states_;
  CommandHandler handler_;
  SetupHook setup_;
  UserFolders folders_;
};

class App {
 public:
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  // Releases the windows, plugins, handlers and the backend; handles must not be used afterwards.
  // In a program that runs, this never happens: run() does not return.
  ~App();

  AppHandle handle() const { return AppHandle(state_); }

  // Runs the event loop; never returns. When the loop is ready: the asset provider is prepared,
  // then the setup hook runs; an error from it panics with "the setup hook failed: " and the error.
  [[noreturn]] void run() &&;

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::AppState> state_;
};

}  // namespace vorlan::webview

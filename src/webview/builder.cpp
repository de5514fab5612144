/*
 * Collects an application's parts and turns them into a running one. Setters replace the defaults
 * the constructor put in place; build then checks the context, moves everything into one shared
 * AppState and starts the backend with a handle to it. Running hands control to the backend's
 * loop, which calls back to prepare the pages and then run the setup hook. Destroying the App
 * takes that shared state apart again.
 */
#include "webview/builder.h"

#include <cstdlib>
#include <thread>

#include "panic/panic.h"
#include "webview/app_state.h"

namespace vorlan::webview {

// Until command_handler replaces it, the handler answers false to each call, which handle_ipc
// treats as an unknown command.
Builder::Builder()
    : invoke_key_(InvokeKey::generate()),
      handler_([](CommandCall) { return false; }),
      folders_(read_user_folders()) {}

Builder& Builder::user_folders(UserFolders folders) {
  folders_ = std::move(folders);
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<App, std::string> Builder::build(AppContext context,
                                               std::unique_ptr<Backend> backend) && {
  if (context.page_provider == nullptr) {
    return std::unexpected(std::string("the application context has no page provider"));
  }
  if (backend == nullptr) return std::unexpected(std::string("no backend to run the application"));
  auto authority = AccessAuthority::create(std::move(context.access_rules));
  if (!authority) return std::unexpected(std::move(authority.error()));

  // The builder's own members are moved out only from here on, once the checks that can refuse the
  // context have passed.
  auto state = std::make_shared<detail::AppState>(std::move(invoke_key_), std::move(states_));
  state->main_thread = std::this_thread::get_id();
  state->handler = std::move(handler_);
  state->setup = std::move(setup_);
  state->folders = std::move(folders_);
  state->config = std::move(context.configuration);
  state->package_info = std::move(context.package_info);
  state->window_icon = context.window_icon;
  state->global_api_scripts = std::move(context.global_api_scripts);
  state->assets = std::move(context.page_provider);
  state->authority = std::move(*authority);
  state->backend = std::move(backend);

  // The state is complete before init sees a handle to it. If init fails, returning destroys
  // `app`, whose destructor drops the backend and handlers.
  App app(state);
  if (auto started = state->backend->init(app.handle()); !started) {
    return std::unexpected(std::move(started.error()));
  }
  return app;
}

App::~App() {
  if (!state_) return;
  // Windows, web views, plugins, handlers and the backend (which keeps the web views it draws) may
  // all refer back to the application; letting go of them here ends those cycles.
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  {
    // Swapping the map out keeps this lock short: the windows below are emptied under their own
    // mutexes, without the state's mutex held.
    std::lock_guard lock(state_->mutex);
    windows.swap(state_->windows);
  }
  for (auto& [label, window] : windows) {
    std::lock_guard lock(window->mutex_);
    window->webviews_.clear();
    window->native_.reset();
  }
  state_->plugins.clear();
  state_->handler = nullptr;
  state_->setup = nullptr;
  state_->backend.reset();
}

void App::run() && {
  std::shared_ptr<detail::AppState> state = state_;
  state->backend->run([state] {
    const AppHandle handle(state);
    state->assets->prepare(handle);
    if (!state->setup) return;
    if (auto done = state->setup(handle); !done) {
      vorlan::panic("the setup hook failed: " + done.error());
    }
  });
  // The compiler cannot see [[noreturn]] through the virtual call; a loop that returned would
  // break the backend's contract.
  std::abort();
}

}  // namespace vorlan::webview

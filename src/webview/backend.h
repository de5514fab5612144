#pragma once

// The engine behind windows, web views and the event loop. The GTK + WebKitGTK backend implements
// it (gtk/); tests implement it without a display.
//
// Who calls what, on which thread:
//  - Builder::build calls `init` once, on the main thread, before anything else.
//  - App::run calls `run` once, on the main thread; it never returns. When the loop is ready the
//    backend calls `on_ready` once, on the main thread (the core then prepares the asset provider
//    and runs the setup hook; a failed setup hook panics inside `on_ready`).
//  - `post` is called from any thread, also before `run`; the backend runs each closure once, on
//    the main thread, in the order posted. Once the loop has ended it refuses (false) and the
//    closure is destroyed unrun.
//  - `create_window` is called on the main thread only (AppHandle::create_window).
//  - BackendWindow methods are called on the main thread only.
//
// What the backend calls in the core (BackendHandle, backend_handle.h), all on the main thread:
//  - BackendHandle::serve_page for each request on the own scheme ("vorlan");
//  - BackendHandle::handle_ipc for each request on the bridge scheme ("ipc"), with the calling
//    web view as WindowSpec::webview handed it; the sink it passes is called exactly once, on the
//    main thread, with the reply (protocol.h says how it goes out);
//  - the navigation handler of WindowSpec before each navigation, with the parsed target;
//  - `load_failed_page` of WindowSpec when a main document could not be fetched (as
//    LoadFailedHandler in window.h says), loading the address it gives in its place;
//  - BackendHandle::window_destroyed when a window has gone.
//
// `on_ready` and handle_ipc may panic (a failed setup hook; a command body that panics): the panic
// is a C++ exception (vorlan::Panic), so the backend must not let it cross C code such as a GLib
// callback. It catches it where the callback begins (catch_panic in panic/panic.h) and ends the
// process with exit code 101, as an uncaught panic on the main thread does.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview/config.h"
#include "webview/native_window.h"
#include "webview/window.h"

namespace vorlan::webview {

// FailedLoadPages (window.h) as absolute addresses.
struct FailedLoadAddresses {
  std::string service_worker_kept;
  std::string none_kept;
};

// A window as the backend makes it: with one web view of the same label.
struct WindowSpec {
  std::string label{};
  std::string title{};
  LogicalSize inner_size{};
  std::optional<LogicalSize> min_inner_size{};
  std::optional<Image> icon{};  // the window's own or the application's default; absent: none
  std::string url{};            // absolute, e.g. "vorlan://localhost/index.html"
  // Start-up scripts in order: inject each at document start, in all frames.
  std::vector<std::string> init_scripts{};
  // The core's web view object; hand it back with every bridge request of this web view.
  std::shared_ptr<Webview> webview{};
  NavigationHandler navigation_handler{};  // may be empty: allow every navigation
  // The absolute addresses of the pages to load in place of a main document that could not be
  // fetched, or nothing for the engine's own error page; may be empty: always the engine's.
  std::function<std::optional<FailedLoadAddresses>(const url::Url& failed)> load_failed_page{};
  // The absolute address of WindowConfig::stopped_page; empty: none.
  std::string stopped_page{};
  // The serialised origin ("https://app.example") whose child frames may send to the bridge from
  // their own documents; empty: no child frame may.
  std::string bridge_frame_origin{};
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Prepares the engine (for GTK: opens the display, registers the schemes). An error fails the
  // build of the application with its message. The backend makes its calls into the core through a
  // BackendHandle made from `app`.
  virtual std::expected<void, std::string> init(const AppHandle& app) = 0;

  // Runs the event loop on the calling (main) thread; never returns. The process ends from inside
  // the loop.
  [[noreturn]] virtual void run(std::function<void()> on_ready) = 0;

  // Runs `task` on the main thread; false when the loop has ended (the task is dropped unrun).
  virtual bool post(std::function<void()> task) = 0;

  // Makes and shows the window with its web view; an error with a message when it cannot.
  virtual std::expected<std::unique_ptr<BackendWindow>, std::string> create_window(
      WindowSpec spec) = 0;
};

}  // namespace vorlan::webview

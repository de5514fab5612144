#pragma once

// Windows and their web views, as the core knows them. Each window holds one web view made with it
// under the same label. The backend draws them (backend.h); these objects carry the labels and
// reach the backend for the window's native handle.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "url/origin.h"
#include "webview/config.h"
#include "webview/main_thread.h"
#include "webview/native_window.h"
#include "webview/navigation.h"

namespace vorlan::webview {

class AppHandle;
class BackendHandle;
class Window;
namespace detail {
struct AppState;
}

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// A page of the shell's own (a path such as "index.html", served on its own scheme) or an
// absolute URL.
struct AppPage {
  std::string path{};
};
struct ExternalUrl {
  std::string url{};
};
using WebviewUrl = std::variant<AppPage, ExternalUrl>;

// The pages that may stand in for a main document that could not be fetched. Which one is shown
// depends on whether the engine keeps a service-worker registration for the document's site (so
// that a copy of its pages may be kept on this device, though none answered for this address).
struct FailedLoadPages {
  WebviewUrl service_worker_kept{};
  WebviewUrl none_kept{};
};

// Asked on the main thread when the main document of a web view could not be fetched at all (the
// server could not be reached, or broke off before the document began); not when the load was
// cancelled, refused (by the navigation handler or the engine) or broke off after the document
// began to show. Gives the pages to show in its place, or nothing for the engine's own error page.
using LoadFailedHandler = std::function<std::optional<FailedLoadPages>(const url::Url& failed)>;

// What a window is made from. Settings left alone keep these defaults.
struct WindowConfig {
  // Letters, digits, '-', '/', ':' and '_'; not empty; unique among the open windows.
  std::string label{};
  WebviewUrl url = AppPage{"index.html"};
  std::string title{};  // empty: the product name
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size{};
  std::optional<Image> icon{};  // absent: the application's default window icon
  // Asked before every navigation of the web view; empty: every navigation goes ahead.
  NavigationHandler navigation_handler{};
  // Empty: the engine's own error page for every failed load.
  LoadFailedHandler load_failed_handler{};
  // Shown when the engine's process that shows the page ends again soon after the page was loaded
  // anew in a new one: a page that says the page stopped working and leads on. Absent: the window
  // is left as the engine leaves it, showing what it last painted.
  std::optional<WebviewUrl> stopped_page{};
  // The origin whose child frames may send to the bridge from their own documents (the access
  // check still decides what they may call); every other child frame is kept off it inside the
  // engine, so that what it sends never reaches the shell. Absent or opaque: no child frame may.
  std::optional<url::Origin> bridge_frame_origin{};
};

class Webview {
 public:
  Webview(std::string label, std::weak_ptr<Window> window, std::shared_ptr<detail::AppState> app);

  const std::string& label() const { return label_; }
  // The window that holds it; empty once the window is gone.
  std::shared_ptr<Window> window() const { return window_.lock(); }
  // Defined beside AppHandle (app.cpp), which this header cannot include.
  AppHandle app() const;

 private:
  std::string label_;
  std::weak_ptr<Window> window_;
  std::shared_ptr<detail::AppState> app_;
};

class Window : public std::enable_shared_from_this<Window> {
 public:
  Window(std::string label, std::shared_ptr<const MainThread> main_thread);

  const std::string& label() const { return label_; }
  // The web views it holds, each with its label. Any thread.
  std::vector<std::shared_ptr<Webview>> webviews() const;

  // The native handle, served on the main thread. From another thread the request is posted to
  // the main thread and the caller blocks until it is answered, without a time limit; the wait
  // also ends when the event loop ends or when the run time that the caller works for (a worker or
  // a blocking-pool thread, runtime/runtime.h) begins to shut down. Fails with a message when the
  // window is gone, the event loop has ended or the run time is shutting down. Any thread.
  std::expected<NativeWindowHandle, std::string> native_handle() const;

 private:
  friend class AppHandle;
  friend class App;
  friend class BackendHandle;
  std::string label_;
  std::shared_ptr<const MainThread> main_thread_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Webview>> webviews_;
  // Main thread only; reset when the backend reports the window destroyed.
  std::unique_ptr<BackendWindow> native_;
};

}  // namespace vorlan::webview

#pragma once

// What the backend ties to each WebKitWebView it makes: the core's web view object, its
// navigation handler, and whether the web view still stands.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webview/backend.h"
#include "webview/gtk/page_process_end.h"
#include "webview/navigation.h"
#include "webview/window.h"

namespace vorlan::webview::gtk {

// Shared with replies still on their way; `standing` turns false when the web view is destroyed,
// and a reply that finds it false is dropped. Main thread only.
struct WebviewLife {
  bool standing = true;
};

struct WebviewBinding {
  std::shared_ptr<Webview> webview;
  NavigationHandler navigation_handler;  // empty: every navigation goes ahead
  // Empty: the engine's own error page for every failed load.
  std::function<std::optional<FailedLoadAddresses>(const url::Url& failed)> load_failed_page;
  std::shared_ptr<WebviewLife> life = std::make_shared<WebviewLife>();
  // Main thread only: whether the main frame's committed document is an own page, and how many
  // loads of the main frame have started.
  bool shows_own_page = false;
  std::uint64_t loads_started = 0;
  // The absolute address of the page that says the page stopped working; empty: none.
  std::string stopped_page;
  // Main thread only: the ends of the engine's process that shows the page, and whether the main
  // frame's committed document is the stopped page.
  PageProcessEnds process_ends{};
  bool shows_stopped_page = false;
};

// Gives `binding` to `view`, which owns it from now on (it is deleted with the view).
void bind_webview(WebKitWebView* view, WebviewBinding* binding);

// The binding of a web view made by this backend; nullptr for any other.
WebviewBinding* binding_of(WebKitWebView* view);

}  // namespace vorlan::webview::gtk

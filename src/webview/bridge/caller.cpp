/*
 * Finds the window behind a command call and accepts it only when its web views all carry the
 * window's own label.
 */
#include "webview/bridge/caller.h"

#include <algorithm>

namespace vorlan::webview {

std::expected<std::shared_ptr<Window>, std::string> calling_webview_window(
    const CommandCall& call) {
  std::shared_ptr<Window> window = call.webview ? call.webview->window() : nullptr;
  if (window) {
    const auto webviews = window->webviews();
    // all_of is true for an empty list, so a window without web views has to be excluded
    // separately.
    const bool own = !webviews.empty() &&
                     std::all_of(webviews.begin(), webviews.end(), [&](const auto& webview) {
                       return webview->label() == window->label();
                     });
    if (own) return window;
  }
  return std::unexpected("command " + call.name +
                         " must be called from a window whose one web view bears the window's "
                         "label");
}

}  // namespace vorlan::webview

#pragma once

// Being told when a window of the GTK backend goes, for plugins that keep something per window.

#include <functional>
#include <memory>
#include <set>

#include "webview/window.h"

namespace vorlan::webview::plugins {

// The toplevel GtkWindow behind `window`; nullptr when it has none (gone, or another backend).
// Main thread.
void* gtk_window_of(const Window& window);

// Calls `gone` once, on the main thread, when the GtkWindow behind `window` is destroyed; does
// nothing for a window without one. Each window is watched once per WindowWatch: later calls for
// a window already watched do nothing. Main thread.
class WindowWatch {
 public:
  explicit WindowWatch(std::function<void(const std::weak_ptr<Window>&)> gone);
  void watch(const std::shared_ptr<Window>& window);

 private:
  struct Shared {
    std::function<void(const std::weak_ptr<Window>&)> gone;
    std::set<std::weak_ptr<Window>, std::owner_less<>> watched;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorlan::webview::plugins

/*
 * Links GTK's "destroy" signal to a callback: watch() records the window in state shared with the
 * signal's handler, which drops that entry and then reports the window.
 */
#include "webview/plugins/window_watch.h"

#include <gtk/gtk.h>

namespace vorlan::webview::plugins {

void* gtk_window_of(const Window& window) {
  auto handle = window.native_handle();
  if (!handle || handle->kind != NativeHandleKind::gtk) return nullptr;
  return reinterpret_cast<void*>(handle->value);
}

WindowWatch::WindowWatch(std::function<void(const std::weak_ptr<Window>&)> gone)
    : shared_(std::make_shared<Shared>(Shared{std::move(gone), {}})) {}

namespace {

// What one destroy handler holds: the watch weakly (the plugin may go first) and the window.
struct Watched {
  std::weak_ptr<void> shared;
  std::weak_ptr<Window> window;
};

}  // namespace

void WindowWatch::watch(const std::shared_ptr<Window>& window) {
  if (!window || shared_->watched.contains(window)) return;
  void* toplevel = gtk_window_of(*window);
  if (toplevel == nullptr) return;
  shared_->watched.insert(window);
  // The signal connection owns this: GLib runs the second lambda to delete it once the handler is
  // disconnected.
  auto* watched = new Watched{shared_, window};
  g_signal_connect_data(
      GTK_WIDGET(toplevel), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* watched = static_cast<Watched*>(data);
        auto shared = std::static_pointer_cast<Shared>(watched->shared.lock());
        if (!shared) return;
        // Still finds the entry of an expired window, since owner_less orders by control block.
        // The local strong reference keeps the state alive through the callback.
        shared->watched.erase(watched->window);
        shared->gone(watched->window);
      }),
      watched, +[](gpointer data, GClosure*) { delete static_cast<Watched*>(data); },
      GConnectFlags{});
}

}  // namespace vorlan::webview::plugins

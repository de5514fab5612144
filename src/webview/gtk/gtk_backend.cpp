#include "webview/gtk/gtk_backend.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "webview/app.h"
#include "webview/backend_handle.h"
#include "webview/gtk/downloads.h"
#include "webview/gtk/end_signals.h"
#include "webview/gtk/gtk_window.h"
#include "webview/gtk/main_queue.h"
#include "webview/gtk/process_end.h"
#include "webview/gtk/schemes.h"

namespace vorlan::webview::gtk {
namespace {

// The engine's context, whose stores (local storage, IndexedDB, service workers and their caches,
// cookies) lie in the program's folder of the user's data folder and its cache in that of the
// user's cache folder: the folders that the application was given, so that the guard of the
// folders and every store agree. Without a data folder nothing is kept on disk.
WebKitWebContext* engine_context(const UserFolders& folders, const std::string& program) {
  WebKitWebsiteDataManager* manager = nullptr;
  if (folders.data_home) {
    const std::filesystem::path data = *folders.data_home / program;
    const std::filesystem::path cache =
        folders.cache_home ? *folders.cache_home / program : data / "cache";
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

class GtkBackend final : public Backend {
 public:
  std::expected<void, std::string> init(const AppHandle& app) override {
    // The engine's folders, and the window system's class, are named after the program.
    const std::string program =
        app.config().executable_name.empty() ? "vorlan" : app.config().executable_name;
    if (g_get_prgname() == nullptr) g_set_prgname(program.c_str());

    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
      std::string message = "the display cannot be opened: ";
      message += error ? error->message : "GTK could not start";
      if (error) g_error_free(error);
      return std::unexpected(std::move(message));
    }
    app_.emplace(BackendHandle(app));
    // Held for the life of the process, as the default context would be.
    context_ = engine_context(app.user_folders(), program);
    register_schemes(context_, &*app_);
    handle_downloads(context_);
    // Ended by a signal as by a window close: each window of the program is closed (its dialogs
    // go with it), which stops the main loop once the last has gone, and the end begins.
    handle_end_signals([] {
      bool closing = false;
      GList* windows = gtk_window_list_toplevels();
      g_list_foreach(
          windows, [](gpointer window, gpointer) { g_object_ref(window); }, nullptr);
      for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (!GTK_IS_DIALOG(window) && gtk_widget_get_visible(window)) {
          gtk_window_close(GTK_WINDOW(window));
          closing = true;
        }
      }
      g_list_free_full(windows, g_object_unref);
      if (!closing && gtk_main_level() > 0) gtk_main_quit();
    });
    return {};
  }

  [[noreturn]] void run(std::function<void()> on_ready) override {
    queue_.post(std::move(on_ready));
    gtk_main();
    // The last window has gone.
    begin_process_end();
    queue_.close();
    finish_downloads();
    end_process(0);
  }

  bool post(std::function<void()> task) override { return queue_.post(std::move(task)); }

  std::expected<std::unique_ptr<BackendWindow>, std::string> create_window(
      WindowSpec spec) override {
    auto window = make_gtk_window(std::move(spec), context_,
                                  [this](const std::string& label) { window_gone(label); });
    if (window) ++open_windows_;
    return window;
  }

 private:
  void window_gone(const std::string& label) {
    app_->window_destroyed(label);
    // A window may go once the main loop has stopped (closed on a signal).
    if (--open_windows_ == 0 && gtk_main_level() > 0) gtk_main_quit();
  }

  // Set by init. The scheme handlers read it for every request, so the backend keeps the
  // application for the life of the process (the core owns the backend: a cycle that only the
  // process's end breaks, and the process never lets the application go while it runs).
  std::optional<BackendHandle> app_;
  WebKitWebContext* context_ = nullptr;
  MainQueue queue_;
  int open_windows_ = 0;  // main thread only
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace vorlan::webview::gtk

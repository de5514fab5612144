#include "webview/gtk/downloads.h"

#include <optional>
#include <string>

#include "webview/gtk/process_end.h"
#include "webview/gtk/save_dialog.h"
#include "webview/gtk/webview_binding.h"

namespace vorlan::webview::gtk {
namespace {

constexpr char kEndedKey[] = "vorlan-download-ended";
constexpr char kDialogTitle[] = "Save download";

bool ended(WebKitDownload* download) {
  return g_object_get_data(G_OBJECT(download), kEndedKey) != nullptr;
}

void on_finished(WebKitDownload* download, gpointer) {
  // Sent at the end of every download, after "failed" too.
  g_object_set_data(G_OBJECT(download), kEndedKey, GINT_TO_POINTER(1));
}

std::optional<std::filesystem::path> downloads_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder == nullptr) return std::nullopt;
  return std::filesystem::path(folder);
}

// The window that holds `view`, when it stands in one.
GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

void save_where_chosen(WebKitDownload* download, const std::optional<std::filesystem::path>& path) {
  if (ended(download)) return;  // the engine gave up on it while the dialog was open
  if (!path) {
    webkit_download_cancel(download);
    return;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, &error);
  if (uri == nullptr) {
    g_error_free(error);
    webkit_download_cancel(download);
    return;
  }
  // The dialog has asked the user before replacing a file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  return guard_callback([&]() -> gboolean {
    WebKitWebView* view = webkit_download_get_web_view(download);
    WebviewBinding* binding = view ? binding_of(view) : nullptr;
    if (binding == nullptr || !binding->life->standing) {
      webkit_download_cancel(download);
      return TRUE;
    }
    // Held until the user has answered; the engine waits for the destination meanwhile.
    g_object_ref(download);
    ask_save_path(window_of(view),
                  SaveDialogOptions{.title = kDialogTitle,
                                    .suggested_name = suggested_name ? suggested_name : "",
                                    .folder = downloads_folder()},
                  [download](std::optional<std::filesystem::path> chosen) {
                    save_where_chosen(download, chosen);
                    g_object_unref(download);
                  });
    return TRUE;
  });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace vorlan::webview::gtk

#include "webview/gtk/save_dialog.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "webview/gtk/process_end.h"

namespace vorlan::webview::gtk {
namespace {

struct PendingDialog {
  GtkFileChooserNative* dialog;
  SaveDialogDone done;
};

// Escape in the chooser's dialog, which GTK would answer from an idle callback that holds the
// dialog without a reference: a second Escape before that callback has run (a held key's repeat,
// queued while the dialog was busy) leaves a second callback that runs on the dialog after it has
// been freed, and it then closes whichever dialog took its place. Answered here at once instead,
// with the answer GTK gives.
void on_close(GtkDialog* dialog, gpointer) {
  g_signal_stop_emission_by_name(dialog, "close");
  gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
}

std::vector<GtkWindow*> toplevels() {
  std::vector<GtkWindow*> all;
  GList* list = gtk_window_list_toplevels();
  for (GList* item = list; item != nullptr; item = item->next) {
    all.push_back(GTK_WINDOW(item->data));
  }
  g_list_free(list);
  return all;
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  guard_callback([&] {
    g_signal_handlers_disconnect_by_data(native, data);
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
        chosen = std::filesystem::path(file);
        g_free(file);
      }
    }
    SaveDialogDone done = std::move(pending->done);
    g_object_unref(pending->dialog);
    done(std::move(chosen));
  });
}

}  // namespace

GtkFileChooserNative* new_file_chooser(const std::string& title, GtkWindow* parent,
                                       GtkFileChooserAction action, const char* accept_label,
                                       const char* cancel_label) {
  const std::vector<GtkWindow*> before = toplevels();
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, action, accept_label, cancel_label);
  // The dialog GTK shows when no portal does is made with the chooser.
  for (GtkWindow* window : toplevels()) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && std::ranges::find(before, window) == before.end()) {
      g_signal_connect(window, "close", G_CALLBACK(on_close), nullptr);
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  }
  return chooser;
}

std::string save_file_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

void ask_save_path(GtkWindow* parent, const SaveDialogOptions& options, SaveDialogDone done) {
  GtkFileChooserNative* dialog =
      new_file_chooser(options.title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::error_code error;
  const bool folder = options.folder && std::filesystem::is_directory(*options.folder, error);
  gtk_file_chooser_set_current_folder(chooser, folder ? options.folder->c_str() : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, save_file_name(options.suggested_name).c_str());
  auto* pending = new PendingDialog{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace vorlan::webview::gtk

#include "webview/gtk/save_dialog.h"

#include <memory>
#include <system_error>
#include <utility>

#include "webview/gtk/process_end.h"

namespace vorlan::webview::gtk {
namespace {

struct PendingDialog {
  GtkFileChooserNative* dialog;
  SaveDialogDone done;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  guard_callback([&] {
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
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  std::error_code error;
  const bool folder = options.folder && std::filesystem::is_directory(*options.folder, error);
  gtk_file_chooser_set_current_folder(chooser, folder ? options.folder->c_str() : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, save_file_name(options.suggested_name).c_str());
  auto* pending = new PendingDialog{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace vorlan::webview::gtk

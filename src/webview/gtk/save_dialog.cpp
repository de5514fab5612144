#include "webview/gtk/save_dialog.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "webview/gtk/dialog_escape.h"
#include "webview/gtk/process_end.h"

namespace vorlan::webview::gtk {
namespace {

struct PendingDialog {
  GtkFileChooserNative* dialog;
  SaveDialogDone done;
};

// The GTK dialog a chooser shows when no portal does (not referenced: the chooser owns it).
constexpr char kChooserDialog[] = "vorlan-chooser-dialog";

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
    release_file_chooser(pending->dialog);
    done(std::move(chosen));
  });
}

// The first callback of the main loop that holds `widget`, or one of the widgets inside it, as its
// data.
GSource* callback_on(GtkWidget* widget) {
  GSource* found = g_main_context_find_source_by_user_data(nullptr, widget);
  if (found == nullptr && GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer data) {
          auto* found = static_cast<GSource**>(data);
          if (*found == nullptr) *found = callback_on(child);
        },
        &found);
  }
  return found;
}

// GTK's chooser runs work of its own from one-shot timers for less than a second after a change
// (150 ms after the typed name changes, 500 ms into a folder's loading), some of them wrapped so
// that they cannot be told from others: ten times the longest is left to them.
constexpr gint64 kSettleUs = 5 * G_USEC_PER_SEC;
// How soon a callback without a time of its own (an idle one, one waiting on a file) is looked for
// again: never at once, which would keep the loop from sleeping.
constexpr gint64 kLookAgainUs = 50'000;

struct Release {
  GtkFileChooserNative* chooser;
  GtkWidget* dialog;  // the chooser's, or null
  gint64 hidden_at;   // monotonic time
};

// Lets the chooser go, and its dialog with it, once its settle time has passed and the main loop
// holds no callback on the dialog; until then it looks again when both may be so. At low priority:
// timers of GTK's that are due run first.
gboolean release_when_quiet(gpointer data) {
  return guard_callback([&]() -> gboolean {
    auto* release = static_cast<Release*>(data);
    const gint64 now = g_get_monotonic_time();
    gint64 due = release->hidden_at + kSettleUs;
    if (GSource* pending = release->dialog ? callback_on(release->dialog) : nullptr) {
      const gint64 its = g_source_get_ready_time(pending);
      due = std::max(due, its < 0 ? now + kLookAgainUs : std::max(its, now) + 1000);
    }
    if (due <= now) {
      g_object_unref(release->chooser);
      delete release;
      return G_SOURCE_REMOVE;
    }
    g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>((due - now + 999) / 1000),
                       release_when_quiet, release, nullptr);
    return G_SOURCE_REMOVE;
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
      answer_escape_on_release(GTK_DIALOG(window));
      g_object_set_data(G_OBJECT(chooser), kChooserDialog, window);
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  }
  return chooser;
}

void release_file_chooser(GtkFileChooserNative* chooser) {
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
  auto* dialog = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(chooser), kChooserDialog));
  // Hidden, it no longer belongs to its window: it is not destroyed with it.
  if (dialog != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), nullptr);
  g_idle_add_full(G_PRIORITY_LOW, release_when_quiet,
                  new Release{chooser, dialog, g_get_monotonic_time()}, nullptr);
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

#include "webview/gtk/save_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "webview/gtk/dialog_escape.h"
#include "webview/gtk/place_file.h"
#include "webview/gtk/private_folder.h"
#include "webview/gtk/process_end.h"

namespace vorlan::webview::gtk {
namespace {

struct PendingDialog {
  GtkFileChooserNative* dialog;
  SaveDialogDone done;
  std::function<bool(const std::filesystem::path&)> taken;
  GtkWidget* own_dialog;  // GTK's dialog that the chooser shows, or null (a portal's instead)
  // The path GTK last asked about as a file that exists, with that file: it answers with the path
  // only once the user agrees, and asks again at each answer while a file stands there.
  std::optional<std::pair<std::filesystem::path, system::FileIdentity>> asked_about_file{};
  // The taken path the user agreed to in our question.
  std::optional<std::filesystem::path> agreed_to_taken{};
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

std::optional<std::filesystem::path> chosen_path(GtkFileChooser* chooser) {
  gchar* file = gtk_file_chooser_get_filename(chooser);
  if (file == nullptr) return std::nullopt;
  std::filesystem::path path(file);
  g_free(file);
  return path;
}

// "confirm-overwrite" of GTK's dialog: it asks next whether to replace the file at the chosen
// path, and answers only if the user agrees.
GtkFileChooserConfirmation on_confirm_overwrite(GtkFileChooser* dialog, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  pending->asked_about_file.reset();
  if (auto path = chosen_path(dialog)) {
    if (auto file = system::file_identity_at(AT_FDCWD, path->c_str())) {
      pending->asked_about_file.emplace(std::move(*path), *file);
    }
  }
  return GTK_FILE_CHOOSER_CONFIRMATION_CONFIRM;
}

// The file at `path` that the user agreed to replace: the one GTK asked about, while `path` still
// leads to it (a question answered Cancel leaves no agreement: GTK asks again while that file is
// there, and once it has gone the path leads to another or to none).
std::optional<system::FileIdentity> agreed_file(const PendingDialog& pending,
                                                const std::filesystem::path& path) {
  if (!pending.asked_about_file || pending.asked_about_file->first != path) return std::nullopt;
  const auto there = system::file_identity_at(AT_FDCWD, path.c_str());
  if (!there || *there != pending.asked_about_file->second) return std::nullopt;
  return *there;
}

struct TakenQuestion {
  PendingDialog* pending;
  std::filesystem::path path;
};

// The chooser widget inside GTK's dialog, or null.
GtkWidget* chooser_widget(GtkWidget* widget) {
  if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer data) {
          auto* found = static_cast<GtkWidget**>(data);
          if (*found == nullptr) *found = chooser_widget(child);
        },
        &found);
  }
  return found;
}

// Answers GTK's dialog with its accept button once our question has been agreed to, as its chooser
// does once it has checked the name itself: through the chooser's request for a response, after
// which the dialog does not check the name again (a file that exists there would be asked about a
// second time).
void answer_accepted(GtkWidget* own_dialog) {
  GtkWidget* widget = chooser_widget(own_dialog);
  if (widget != nullptr && g_signal_lookup("response-requested", G_OBJECT_TYPE(widget)) != 0) {
    g_signal_emit_by_name(widget, "response-requested");
  } else {
    gtk_dialog_response(GTK_DIALOG(own_dialog), GTK_RESPONSE_ACCEPT);
  }
}

void on_taken_question_answered(GtkDialog* question, gint answer, gpointer data) {
  guard_callback([&] {
    const auto& asked = *static_cast<TakenQuestion*>(data);
    PendingDialog& pending = *asked.pending;
    if (answer == GTK_RESPONSE_ACCEPT) pending.agreed_to_taken = asked.path;
    gtk_widget_destroy(GTK_WIDGET(question));
    // Else the dialog stays, for another name.
    if (answer == GTK_RESPONSE_ACCEPT) answer_accepted(pending.own_dialog);
  });
}

// Asks over GTK's dialog, as GTK does for a file that exists, whether to take a taken path.
void ask_about_taken(PendingDialog& pending, std::filesystem::path path) {
  const std::string name = path.filename().string();
  const std::string folder = path.parent_path().filename().string();
  GtkWidget* question = gtk_message_dialog_new(
      GTK_WINDOW(pending.own_dialog),
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "A download is already being saved as “%s”.  Do you want to replace it?",
      name.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question),
      "A download still coming in will be saved under that name in “%s”.  Should it finish first, "
      "this one will replace it; else it will be saved beside this one under another name.",
      folder.c_str());
  gtk_dialog_add_button(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(question), "_Replace", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
  g_signal_connect_data(
      question, "response", G_CALLBACK(on_taken_question_answered),
      new TakenQuestion{&pending, std::move(path)},
      [](gpointer data, GClosure*) { delete static_cast<TakenQuestion*>(data); }, GConnectFlags(0));
  gtk_widget_show(question);
}

// "response" of GTK's dialog, before the chooser's own: GTK has checked the name, and asked about
// a file that exists; a taken path that the user has not agreed to take is asked about first.
void on_own_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  guard_callback([&] {
    auto* pending = static_cast<PendingDialog*>(data);
    if (response != GTK_RESPONSE_ACCEPT) return;
    auto path = chosen_path(GTK_FILE_CHOOSER(dialog));
    // Asked whether or not GTK asked about a file there: that question is of another thing.
    if (!path || pending->agreed_to_taken == path || !pending->taken(*path)) return;
    g_signal_stop_emission_by_name(dialog, "response");
    ask_about_taken(*pending, std::move(*path));
  });
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  guard_callback([&] {
    g_signal_handlers_disconnect_by_data(native, data);
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    if (pending->own_dialog != nullptr) {
      g_signal_handlers_disconnect_by_data(pending->own_dialog, data);
    }
    std::optional<SaveChoice> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (auto path = chosen_path(GTK_FILE_CHOOSER(native))) {
        chosen = SaveChoice{.path = *path,
                            .agreed_file = agreed_file(*pending, *path),
                            .agreed_to_taken = pending->agreed_to_taken == path};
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

// GTK's chooser runs work of its own from one-shot timers after a change, some of them wrapped so
// that they cannot be told from others: the longest, 500 ms, is armed when a folder starts loading
// (the switch to the empty folder arms it too) and goes once it has loaded; the others are shorter
// (100 ms after a typed change, for its completion). Twice the longest is left to them after the
// switch; a chooser that was not switched (no empty folder could be made) gets ten times the
// longest after it was hidden.
constexpr gint64 kSettleAfterSwitchUs = G_USEC_PER_SEC;
constexpr gint64 kSettleUs = 5 * G_USEC_PER_SEC;
// How soon a callback without a time of its own (an idle one, one waiting on a file) is looked for
// again: never at once, which would keep the loop from sleeping.
constexpr gint64 kLookAgainUs = 50'000;

struct Release {
  GtkFileChooserNative* chooser;
  GtkWidget* dialog;                     // the chooser's, or null
  gint64 hidden_at;                      // monotonic time
  std::filesystem::path empty_folder{};  // the one the dialog is pointed at; empty when none
  gint64 switched_at = 0;  // monotonic time the dialog showed the empty folder; 0 until then
};

// An empty folder of this process's own for the choosers that have answered: made at the first
// call in the user's runtime folder (XDG_RUNTIME_DIR, emptied when the user's last session ends),
// in the system's temporary folder when there is no private one; made anew under a new name when
// it has gone (a cleaner of old files) or something else stands at its name; removed when the
// process exits. Empty when none can be made.
std::filesystem::path empty_folder() {
  struct Made {
    std::filesystem::path path;
    ~Made() {
      if (!path.empty()) ::rmdir(path.c_str());
    }
  };
  static Made made;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  const bool usable = runtime != nullptr && g_path_is_absolute(runtime);
  made.path = private_folder(made.path, usable ? runtime : "", g_get_tmp_dir(), "vorlan-chooser-");
  return made.path;
}

// GTK completes what is typed in the name (or location) entry from the folder it names, one typed
// as an absolute path too: emptied, the entry names the dialog's own folder.
void clear_typed_locations(GtkWidget* widget) {
  if (GTK_IS_ENTRY(widget) &&
      std::string_view(G_OBJECT_TYPE_NAME(widget)) == "GtkFileChooserEntry") {
    gtk_entry_set_text(GTK_ENTRY(widget), "");
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer) { clear_typed_locations(child); },
        nullptr);
  }
}

// "current-folder-changed": GTK has dropped what it read for the dialog once it shows the empty
// folder.
void on_switched(GtkFileChooser* dialog, gpointer data) {
  auto* release = static_cast<Release*>(data);
  GFile* current = gtk_file_chooser_get_current_folder_file(dialog);
  GFile* empty = g_file_new_for_path(release->empty_folder.c_str());
  if (current != nullptr && g_file_equal(current, empty)) {
    g_signal_handlers_disconnect_by_data(dialog, release);
    release->switched_at = g_get_monotonic_time();
  }
  g_object_unref(empty);
  if (current != nullptr) g_object_unref(current);
}

// Stops GTK's reading for an answered dialog: its typed location is emptied and it is pointed at
// an empty folder, which drops the list (and the completion) of the folder it showed, with its
// search or recent files. GTK switches folders once it has looked at the new one, on a later turn
// of the loop; switched_at is set then.
void stop_reading(Release& release) {
  release.empty_folder = empty_folder();
  if (release.empty_folder.empty()) return;
  clear_typed_locations(release.dialog);
  g_signal_connect(release.dialog, "current-folder-changed", G_CALLBACK(on_switched), &release);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(release.dialog),
                                      release.empty_folder.c_str());
}

// Lets the chooser go, and its dialog with it, once its settle time has passed and the main loop
// holds no callback on the dialog; until then it looks again when both may be so. At low priority:
// timers of GTK's that are due run first.
gboolean release_when_quiet(gpointer data) {
  return guard_callback([&]() -> gboolean {
    auto* release = static_cast<Release*>(data);
    const gint64 now = g_get_monotonic_time();
    gint64 due = release->switched_at != 0 ? release->switched_at + kSettleAfterSwitchUs
                                           : release->hidden_at + kSettleUs;
    if (GSource* pending = release->dialog ? callback_on(release->dialog) : nullptr) {
      const gint64 its = g_source_get_ready_time(pending);
      due = std::max(due, its < 0 ? now + kLookAgainUs : std::max(its, now) + 1000);
    }
    if (due <= now) {
      if (release->dialog != nullptr) {
        g_signal_handlers_disconnect_by_data(release->dialog, release);
      }
      g_object_unref(release->chooser);
      delete release;
      return G_SOURCE_REMOVE;
    }
    // While GTK has not switched folders, sooner: the switch shortens the wait.
    const bool switching = !release->empty_folder.empty() && release->switched_at == 0;
    const gint64 next = switching ? std::min(due, now + kLookAgainUs) : due;
    g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>((next - now + 999) / 1000),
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
  auto* release =
      new Release{.chooser = chooser, .dialog = dialog, .hidden_at = g_get_monotonic_time()};
  if (dialog != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), nullptr);
    stop_reading(*release);
  }
  g_idle_add_full(G_PRIORITY_LOW, release_when_quiet, release, nullptr);
}

std::string save_file_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return fit_file_name(name);
}

void ask_save_path(GtkWindow* parent, const SaveDialogOptions& options, SaveDialogDone done) {
  GtkFileChooserNative* dialog =
      new_file_chooser(options.title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::error_code error;
  const bool folder = options.folder && std::filesystem::is_directory(*options.folder, error);
  gtk_file_chooser_set_current_folder(chooser, folder ? options.folder->c_str() : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, save_file_name(options.suggested_name).c_str());
  auto* pending = new PendingDialog{
      .dialog = dialog,
      .done = std::move(done),
      .taken = options.taken,
      .own_dialog = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(dialog), kChooserDialog))};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  if (pending->own_dialog != nullptr) {
    g_signal_connect(pending->own_dialog, "confirm-overwrite", G_CALLBACK(on_confirm_overwrite),
                     pending);
    // Before the chooser's own, which it connects as it shows the dialog.
    if (pending->taken) {
      g_signal_connect(pending->own_dialog, "response", G_CALLBACK(on_own_dialog_response),
                       pending);
    }
  }
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace vorlan::webview::gtk

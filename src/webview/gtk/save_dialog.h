#pragma once

// The native save dialog: where the user chooses a file to write.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "system/file_identity.h"

namespace vorlan::webview::gtk {

struct SaveDialogOptions {
  std::string title{};           // the dialog's title
  std::string suggested_name{};  // offered as the file's name, after save_file_name
  // The folder the dialog opens in; absent or not a folder: the user's home folder.
  std::optional<std::filesystem::path> folder{};
  // Whether a path is taken though no file stands there yet (a download still running will be
  // saved there): the dialog asks before it answers with such a path, as it does for a file that
  // exists. Null: no path is.
  std::function<bool(const std::filesystem::path&)> taken{};
};

// What the user chose in the save dialog, and what they agreed to replace there.
struct SaveChoice {
  std::filesystem::path path;
  // The file that stood at `path` when the user answered, which the dialog asked about as a file
  // that exists and the user agreed to replace.
  std::optional<system::FileIdentity> agreed_file{};
  // The dialog asked about `path` being taken (SaveDialogOptions::taken) and the user agreed to
  // replace what will be saved there.
  bool agreed_to_taken = false;
};

// Called once, on the main thread: the user's choice, or nothing when the dialog was cancelled or
// closed.
using SaveDialogDone = std::function<void(std::optional<SaveChoice> chosen)>;

// Shows the native save dialog (GtkFileChooserNative), modal to `parent` when one is given, that
// asks before it replaces an existing file or takes a taken path, and returns at once; `done` gets
// the answer. Shown by a portal instead of GTK's own dialog, the dialog asks the portal's questions
// only, and no answer counts as agreeing to replace. Nothing is written here: the caller writes to
// the chosen path only. Main thread, after GTK is initialised.
void ask_save_path(GtkWindow* parent, const SaveDialogOptions& options, SaveDialogDone done);

// A new GtkFileChooserNative, as gtk_file_chooser_native_new makes it, set up as every file dialog
// of the shell is: modal to `parent`, local files only, for saving asking before it replaces a
// file, and answering Escape when the key is released (answer_escape_on_release). Let it go with
// release_file_chooser. Main thread.
GtkFileChooserNative* new_file_chooser(const std::string& title, GtkWindow* parent,
                                       GtkFileChooserAction action, const char* accept_label,
                                       const char* cancel_label);

// Hides the chooser, stops GTK's reading of folders for it, and lets it go once GTK has nothing
// left to run on its dialog. Hidden, the dialog is pointed at an empty folder of the process's own
// with its typed location emptied: GTK drops the list it read (or was still reading) of the folder
// it showed, of a typed one, and of a search, and reads nothing more. GTK's own dialog leaves
// callbacks on its widgets (after each change of the typed name, while a folder loads) that it
// removes only when they are freed, not when the dialog is destroyed: destroyed while something
// else still held them (the reading of its folders does), such a callback ran on parts already
// gone. Hidden, the dialog no longer belongs to its window. Call it only once the answer has been
// read from the chooser; may be called inside its "response". Main thread.
void release_file_chooser(GtkFileChooserNative* chooser);

// The name to offer for a file that a page (or a server) suggested: only what follows the last
// '/' or '\', with control characters left out; "download" when nothing usable is left (an empty
// name, "." or ".."); cut to a length that file systems take, its extension kept (fit_file_name).
// The user sees and may change it; it never names a folder.
std::string save_file_name(std::string_view suggested);

}  // namespace vorlan::webview::gtk

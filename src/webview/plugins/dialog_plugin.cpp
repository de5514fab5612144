// The dialog plugin: the native save and open dialogs and message boxes, each modal to the window
// that asked, answered when the user closes it.

#include <gtk/gtk.h>

#include <set>

#include "json/writer.h"
#include "webview/bridge/caller.h"
#include "webview/gtk/dialog_escape.h"
#include "webview/gtk/save_dialog.h"
#include "webview/plugins/arguments.h"
#include "webview/plugins/chosen_paths.h"
#include "webview/plugins/plugins.h"
#include "webview/plugins/window_watch.h"

namespace vorlan::webview::plugins {
namespace {

// Stands in for the page's alert and confirm with the plugin's message and confirm: where the
// page may not call them, alert shows nothing and confirm's promise is rejected.
constexpr std::string_view kPageScript = R"((function () {
  'use strict';
  var bridge = window.vorlanBridge;
  if (!bridge) return;
  var invoke = bridge.invoke;
  var then = Promise.prototype.then;
  var toText = String;
  function ignore() {}
  function text(args) { return args.length ? toText(args[0]) : ''; }
  function alert() {
    then.call(invoke('plugin:dialog|message', {message: text(arguments)}), ignore, ignore);
  }
  function confirm() {
    return invoke('plugin:dialog|confirm', {message: text(arguments)});
  }
  Object.defineProperty(window, 'alert', {value: alert, writable: true, configurable: true});
  Object.defineProperty(window, 'confirm', {value: confirm, writable: true, configurable: true});
})();
)";

enum class DialogKind { save, open, message, confirm };

using WindowSet = std::set<std::weak_ptr<Window>, std::owner_less<>>;

// One dialog on screen, from its showing to its answer. Owned by its signal handlers: the first of
// the dialog's answer and the parent window's end finishes it.
struct Pending {
  DialogKind kind;
  GObject* dialog;  // a GtkFileChooserNative, or a GtkMessageDialog
  // Not owned. It stays usable while the destroy handler is connected, as that handler ends this
  // record when the window goes.
  GtkWidget* parent;
  gulong parent_handler = 0;
  std::weak_ptr<Window> window;
  ReplyChannel reply;
  // The scope and the busy set are shared rather than reached through the plugin, so an open
  // dialog can still finish if the plugin has been destroyed.
  std::shared_ptr<ChosenPaths> scope;
  std::shared_ptr<WindowSet> busy;
};

void close_dialog(Pending& pending) {
  // The handler carries this record as its data and the callers free the record afterwards, so it
  // must be off before the dialog is released; nothing the release sets off can then reach
  // on_response.
  g_signal_handlers_disconnect_by_data(pending.dialog, &pending);
  if (pending.kind == DialogKind::save || pending.kind == DialogKind::open) {
    gtk::release_file_chooser(GTK_FILE_CHOOSER_NATIVE(pending.dialog));
  } else {
    gtk_widget_destroy(GTK_WIDGET(pending.dialog));
  }
  // The set orders by owner, so the entry is found even when the window object has already gone,
  // as it may have in on_parent_destroy.
  pending.busy->erase(pending.window);
}

// The reply to the page: null, true or false, or the chosen path. A path chosen for saving joins
// the fs plugin's scope, for this window only.
std::expected<std::string, std::string> answer_of(Pending& pending, gint response) {
  switch (pending.kind) {
    case DialogKind::message:
      return "null";
    case DialogKind::confirm:
      // Cancel and closing the box by its frame come with other responses, so both count as false.
      return response == GTK_RESPONSE_OK ? "true" : "false";
    case DialogKind::save:
    case DialogKind::open:
      break;
  }
  if (response != GTK_RESPONSE_ACCEPT) return "null";
  GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(pending.dialog));
  // g_file_get_path gives a new string that must go back to g_free, so it is copied into a
  // std::string before the later returns.
  char* chosen = file ? g_file_get_path(file) : nullptr;
  if (file) g_object_unref(file);
  if (chosen == nullptr) return "null";  // a location without a local path
  std::string path = chosen;
  g_free(chosen);
  // File names on Linux are arbitrary bytes, while the reply is JSON text. The check comes before
  // the scope is touched, so a name the page cannot be given is not recorded either.
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return std::unexpected(
        std::string("the chosen path is not UTF-8 text, which a page cannot be given; choose "
                    "another name"));
  }
  if (pending.kind == DialogKind::save) {
    // Recording comes before replying, and its failure rejects the call, so the page does not
    // receive a save path that the scope does not hold.
    auto window = pending.window.lock();
    if (!window) return std::unexpected(std::string("the window is gone"));
    if (auto added = pending.scope->add(window, path); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  std::string json;
  json::append_string(json, path);
  return json;
}

void on_response(GObject*, gint response, gpointer data) {
  // Takes back the record that show left with the signal handlers, so it is freed on return.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // The window can outlive the dialog, and its handler would otherwise run later with a freed
  // record.
  g_signal_handler_disconnect(pending->parent, pending->parent_handler);
  // Must come before close_dialog, because the chosen file is asked from the dialog itself.
  auto outcome = answer_of(*pending, response);
  close_dialog(*pending);
  // Comes last, so the window is no longer marked busy when the page hears the answer and perhaps
  // asks for another dialog.
  answer(pending->reply, std::move(outcome));
}

// The window goes while its dialog is open: the dialog goes with it, unanswered by the user.
void on_parent_destroy(GtkWidget*, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  close_dialog(*pending);
  // confirm answers true or false, so it gets false, as if cancelled; the other kinds get null,
  // which is also the answer of a dismissed file dialog.
  pending->reply.resolve(pending->kind == DialogKind::confirm ? "false" : "null");
}

// "csv" shows "*.[cC][sS][vV]": extensions match in either case.
std::string pattern_of(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    // Digits, signs and the bytes of non-ASCII letters have no other ASCII case and go in as they
    // are: "mp3" gives "*.[mM][pP]3".
    if (lower == upper) {
      pattern.push_back(c);
    } else {
      pattern += std::string("[") + lower + upper + "]";
    }
  }
  return pattern;
}

// Where the dialog opens when the page names no folder: the user's documents, or home.
void place_in_documents(GtkFileChooser* chooser) {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // The documents folder may be unset (null) or set but absent, and both fall back to home.
  const char* folder =
      documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, folder);
}

// An empty path or a bare file name starts in the documents folder; "report.csv" is then proposed
// as the name when saving and ignored when opening. "/data/out" opens that folder if it exists as
// one; otherwise the dialog starts in "/data", if that is a folder, and proposes "out" when
// saving. A relative path with a slash, such as "sub/a.csv", fails.
std::expected<void, std::string> place_default(GtkFileChooser* chooser, const std::string& path,
                                               bool saving) {
  if (path.empty() || path.front() != '/') place_in_documents(chooser);
  if (path.empty()) return {};
  if (path.front() != '/') {
    if (path.find('/') != std::string::npos) {
      return std::unexpected("the default path \"" + path +
                             "\" must be an absolute path or a file name");
    }
    if (saving) gtk_file_chooser_set_current_name(chooser, path.c_str());
    return {};
  }
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return {};
  }
  char* folder = g_path_get_dirname(path.c_str());
  char* name = g_path_get_basename(path.c_str());
  if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
  if (saving) gtk_file_chooser_set_current_name(chooser, name);
  g_free(folder);
  g_free(name);
  return {};
}

// Serves the four dialog commands. A command either fails before anything is shown, and
// handle_command rejects it, or leaves a Pending that answers later. The plugin keeps no list of
// its dialogs, just the set of windows that have one open.
class DialogPlugin : public Plugin {
 public:
  std::string_view name() const override { return kDialogPlugin; }

  std::expected<void, std::string> initialize(const AppHandle& app) override {
    scope_ = chosen_paths_of(app);
    product_name_ = app.config().product_name;
    return {};
  }

  std::string page_script() const override { return std::string(kPageScript); }

  bool handle_command(CommandCall call) override {
    const std::string& command = call.name;
    std::expected<void, std::string> shown;
    if (command == "save" || command == "open") {
      shown = file_dialog(call, command == "save" ? DialogKind::save : DialogKind::open);
    } else if (command == "message" || command == "confirm") {
      shown =
          message_dialog(call, command == "message" ? DialogKind::message : DialogKind::confirm);
    } else {
      return false;
    }
    // show moves the reply channel out of call, so no step after show may fail: the rejection here
    // would go through a moved-from channel.
    if (!shown) call.reply.reject_message(shown.error());
    return true;
  }

 private:
  // The window that asked, free for a dialog, and its GtkWindow.
  std::expected<std::pair<std::shared_ptr<Window>, GtkWidget*>, std::string> parent_of(
      const CommandCall& call) {
    auto window = calling_webview_window(call);
    if (!window) return std::unexpected(std::move(window.error()));
    if (busy_->contains(*window)) {
      return std::unexpected(std::string("a dialog is already open in this window"));
    }
    void* toplevel = gtk_window_of(**window);
    if (toplevel == nullptr) return std::unexpected(std::string("the window is gone"));
    return std::pair{*window, GTK_WIDGET(toplevel)};
  }

  void show(CommandCall& call, DialogKind kind, GObject* dialog,
            const std::pair<std::shared_ptr<Window>, GtkWidget*>& parent) {
    // From here the record belongs to the two handlers, and whichever runs first wraps it in a
    // unique_ptr. The values follow the order of Pending's members, with parent_handler 0 until
    // the connection below gives its id.
    auto* pending = new Pending{
        kind, dialog, parent.second, 0, parent.first, std::move(call.reply), scope_, busy_};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    pending->parent_handler =
        g_signal_connect(parent.second, "destroy", G_CALLBACK(on_parent_destroy), pending);
    busy_->insert(parent.first);
    if (kind == DialogKind::save || kind == DialogKind::open) {
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    } else {
      gtk_widget_show_all(GTK_WIDGET(dialog));
    }
  }

  std::expected<void, std::string> file_dialog(CommandCall& call, DialogKind kind) {
    Arguments args(call);
    auto title = args.optional_text("title");
    if (!title) return std::unexpected(std::move(title.error()));
    auto default_path = args.optional_text("default_path");
    if (!default_path) return std::unexpected(std::move(default_path.error()));
    auto filters = args.filters("filters");
    if (!filters) return std::unexpected(std::move(filters.error()));
    // The arguments and the window are checked before the chooser is made, so a failure up to here
    // has nothing to release.
    auto parent = parent_of(call);
    if (!parent) return std::unexpected(std::move(parent.error()));

    const bool saving = kind == DialogKind::save;
    GtkFileChooserNative* dialog =
        gtk::new_file_chooser(title->value_or(saving ? "Save" : "Open"), GTK_WINDOW(parent->second),
                              saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                              saving ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Once the chooser exists, a failure has to release it, since no Pending looks after it yet.
    if (auto placed = place_default(chooser, default_path->value_or(""), saving); !placed) {
      gtk::release_file_chooser(dialog);
      return placed;
    }
    for (const FileFilter& one : *filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, one.name.c_str());
      for (const std::string& extension : one.extensions) {
        // Patterns within one filter are alternatives, so a file that matches one of them is
        // shown.
        gtk_file_filter_add_pattern(filter, pattern_of(extension).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    show(call, kind, G_OBJECT(dialog), *parent);
    return {};
  }

  std::expected<void, std::string> message_dialog(CommandCall& call, DialogKind kind) {
    Arguments args(call);
    auto message = args.text("message");
    if (!message) return std::unexpected(std::move(message.error()));
    auto title = args.optional_text("title");
    if (!title) return std::unexpected(std::move(title.error()));
    auto parent = parent_of(call);
    if (!parent) return std::unexpected(std::move(parent.error()));

    const bool confirming = kind == DialogKind::confirm;
    // The message comes from the page, so it is passed as the argument of "%s"; used as the format
    // itself, a percent sign in it would be read as a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(parent->second), GTK_DIALOG_MODAL,
                                               confirming ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                               confirming ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                               "%s", message->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title->value_or(product_name_).c_str());
    // Enter answers OK, as in a browser's confirm.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk::answer_escape_on_release(GTK_DIALOG(dialog));
    show(call, kind, G_OBJECT(dialog), *parent);
    return {};
  }

  std::shared_ptr<ChosenPaths> scope_;
  std::string product_name_;
  std::shared_ptr<WindowSet> busy_ = std::make_shared<WindowSet>();
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace vorlan::webview::plugins

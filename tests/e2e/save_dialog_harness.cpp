// The save dialog on its own under a virtual display (run_scenario.sh), without the engine, for
// what a person at the keyboard cannot time:
//   escape_while_busy  the typed name changes, then Escape is held while the program is busy, so
//              that the press, its repeats, its release and what GTK left to run after the name's
//              change all come due together. Run with G_DEBUG=fatal-warnings: a GTK warning ends
//              it. The dialog must answer once, with nothing chosen, and be freed.
//   stop_reading  the home folder, where the dialog opens, and a folder whose path is typed as the
//              file's name hold 20,000 files each, and Escape answers the dialog as soon as it
//              shows, while GTK is still reading both (its list and the typed name's completion).
//              Once answered, GTK must stop: what it still adds to its lists of files until the
//              dialog is freed must stay under a quarter of the files.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dialog_keys.h"
#include "harness_support.h"
#include "webview/gtk/save_dialog.h"

namespace vorlan::e2e {
namespace {

namespace gtk = webview::gtk;

constexpr char kTitle[] = "Save download";
constexpr guint kWatchdogSeconds = 60;
// Files in each crowded folder of stop_reading, and how many rows GTK may still add after the
// answer: a quarter of the files of both (a dialog that goes on reading adds nearly all of them).
constexpr int kCrowd = 20'000;
constexpr long kRowsLeftAtMost = 2 * kCrowd / 4;

struct Run {
  GtkWidget* parent = nullptr;
  int answers = 0;
  std::optional<gtk::SaveChoice> chosen;
  long rows_after_answer = 0;  // rows GTK added to its lists of files after the answer
};

Run& run_state() {
  static Run run;
  return run;
}

// An Escape key event on the dialog, queued as the display would deliver it.
void queue_key(GtkWidget* dialog, GdkEventType type) {
  if (!queue_escape(dialog, type)) fail("the keyboard has no Escape key");
}

// Once the dialog shows: the typed name changes, then the process is busy for a second while
// Escape goes down, repeats and comes up, as when it is stopped while the key is held.
gboolean hold_escape_while_busy(GtkWidget* dialog, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(&hold_escape_while_busy),
                                       nullptr);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "renamed.txt");
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_PRESS, GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    queue_key(dialog, type);
  }
  g_usleep(G_USEC_PER_SEC);
  return FALSE;
}

// Ends the run once the dialog is freed and the loop has nothing more urgent to do: whatever GTK
// left behind has run by then.
gboolean finish(gpointer scenario) {
  const Run& run = run_state();
  if (run.answers != 1 || run.chosen) fail("the dialog did not answer once with nothing chosen");
  say("REPORT answered: nothing chosen, dialog freed");
  if (std::string_view(static_cast<const char*>(scenario)) == "stop_reading") {
    say("REPORT rows added after the answer: " + std::to_string(run.rows_after_answer));
    if (run.rows_after_answer >= kRowsLeftAtMost) {
      fail("GTK went on reading the folders of the answered dialog");
    }
  }
  say(std::string("PASS ") + static_cast<const char*>(scenario));
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Shows the save dialog on the home folder; `when_shown` runs once it is on screen. The run ends
// once it is freed (finish).
void show_dialog(const char* scenario, GCallback when_shown) {
  Run& run = run_state();
  run.parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(run.parent), "VORLAN e2e");
  gtk_widget_show(run.parent);
  gtk::ask_save_path(GTK_WINDOW(run.parent),
                     gtk::SaveDialogOptions{.title = kTitle,
                                            .suggested_name = "report.txt",
                                            .folder = std::filesystem::path(g_get_home_dir())},
                     [](std::optional<gtk::SaveChoice> chosen) {
                       Run& run = run_state();
                       ++run.answers;
                       run.chosen = std::move(chosen);
                     });
  GtkWidget* dialog = file_dialog_titled(kTitle);
  if (dialog == nullptr) fail("no dialog titled " + std::string(kTitle));
  g_object_weak_ref(
      G_OBJECT(dialog),
      +[](gpointer scenario, GObject*) {
        g_idle_add_full(G_PRIORITY_LOW, finish, scenario, nullptr);
      },
      const_cast<char*>(scenario));
  g_signal_connect(dialog, "map-event", when_shown, nullptr);
}

void fill_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kCrowd; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%05d.txt", i);
    const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot make the files of " + folder.string());
    ::close(fd);
  }
}

// Counts the rows GTK adds to its lists of files (the chooser's and its completion's) once the
// dialog has answered.
gboolean count_row(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  Run& run = run_state();
  GObject* model = G_OBJECT(g_value_peek_pointer(&values[0]));
  if (run.answers > 0 && std::string_view(G_OBJECT_TYPE_NAME(model)) == "GtkFileSystemModel") {
    ++run.rows_after_answer;
  }
  return TRUE;
}

// Once the dialog shows, with GTK reading the home folder: the path of another crowded folder is
// typed as the file's name, then Escape is pressed and released.
gboolean answer_at_once(GtkWidget* dialog, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(&answer_at_once),
                                       nullptr);
  const std::string typed = (std::filesystem::path(g_get_home_dir()) / "typed").string() + "/";
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), typed.c_str());
  // The cursor after the typed text, as typing leaves it: GTK completes what is before it.
  GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (!GTK_IS_EDITABLE(entry)) fail("the name entry does not have the keyboard");
  gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  queue_key(dialog, GDK_KEY_PRESS);
  queue_key(dialog, GDK_KEY_RELEASE);
  return FALSE;
}

void stop_reading() {
  fill_folder(g_get_home_dir());
  fill_folder(std::filesystem::path(g_get_home_dir()) / "typed");
  g_type_default_interface_ref(GTK_TYPE_TREE_MODEL);  // which defines its signals
  g_signal_add_emission_hook(g_signal_lookup("row-inserted", GTK_TYPE_TREE_MODEL), 0, count_row,
                             nullptr, nullptr);
  show_dialog("stop_reading", G_CALLBACK(answer_at_once));
}

void run_scenario(const std::string& scenario) {
  if (!gtk_init_check(nullptr, nullptr)) fail("the display cannot be opened");
  if (scenario != "escape_while_busy" && scenario != "stop_reading") {
    fail("no scenario named " + scenario);
  }
  g_timeout_add_seconds(
      kWatchdogSeconds,
      [](gpointer) -> gboolean {
        fail(run_state().answers == 0 ? "the dialog never answered" : "the dialog was never freed");
      },
      nullptr);
  if (scenario == "escape_while_busy") {
    show_dialog("escape_while_busy", G_CALLBACK(hold_escape_while_busy));
  } else {
    stop_reading();
  }
  gtk_main();
}

}  // namespace
}  // namespace vorlan::e2e

int main(int argc, char** argv) {
  return vorlan::e2e::harness_main(argc, argv, &vorlan::e2e::run_scenario);
}

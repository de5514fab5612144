// The save dialog on its own under a virtual display (run_scenario.sh), without the engine, for
// what a person at the keyboard cannot time:
//   escape_while_busy  the typed name changes, then Escape is held while the program is busy, so
//              that the press, its repeats, its release and what GTK left to run after the name's
//              change all come due together. Run with G_DEBUG=fatal-warnings: a GTK warning ends
//              it. The dialog must answer once, with nothing chosen, and be freed.

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness_support.h"
#include "webview/gtk/save_dialog.h"

namespace vorlan::e2e {
namespace {

namespace gtk = webview::gtk;

constexpr char kTitle[] = "Save download";
constexpr guint kWatchdogSeconds = 60;

struct Run {
  GtkWidget* parent = nullptr;
  int answers = 0;
  std::optional<std::filesystem::path> chosen;
};

Run& run_state() {
  static Run run;
  return run;
}

GtkWidget* dialog_titled(const char* title) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    const char* its = gtk_window_get_title(GTK_WINDOW(item->data));
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && its != nullptr && std::string(its) == title) {
      found = GTK_WIDGET(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// A key event on the dialog, queued as the display would deliver it.
void queue_key(GtkWidget* dialog, GdkEventType type) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_Escape;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Escape, &keys,
                                         &count) ||
      count == 0) {
    fail("the keyboard has no Escape key");
  }
  event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gdk_event_put(event);
  gdk_event_free(event);
}

// Once the dialog shows: the typed name changes, then the process is busy for a second while
// Escape goes down, repeats and comes up, as when it is stopped while the key is held.
gboolean on_mapped(GtkWidget* dialog, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(&on_mapped), nullptr);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "renamed.txt");
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_PRESS, GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    queue_key(dialog, type);
  }
  g_usleep(G_USEC_PER_SEC);
  return FALSE;
}

// Ends the run once the dialog is freed and the loop has nothing more urgent to do: whatever GTK
// left behind has run by then.
gboolean finish(gpointer) {
  const Run& run = run_state();
  if (run.answers != 1 || run.chosen) fail("the dialog did not answer once with nothing chosen");
  say("REPORT answered: nothing chosen, dialog freed");
  say("PASS escape_while_busy");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void escape_while_busy() {
  Run& run = run_state();
  run.parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(run.parent), "VORLAN e2e");
  gtk_widget_show(run.parent);
  gtk::ask_save_path(GTK_WINDOW(run.parent),
                     gtk::SaveDialogOptions{.title = kTitle,
                                            .suggested_name = "report.txt",
                                            .folder = std::filesystem::path(g_get_home_dir())},
                     [](std::optional<std::filesystem::path> chosen) {
                       Run& run = run_state();
                       ++run.answers;
                       run.chosen = std::move(chosen);
                     });
  GtkWidget* dialog = dialog_titled(kTitle);
  if (dialog == nullptr) fail("no dialog titled " + std::string(kTitle));
  g_object_weak_ref(
      G_OBJECT(dialog),
      +[](gpointer, GObject*) { g_idle_add_full(G_PRIORITY_LOW, finish, nullptr, nullptr); },
      nullptr);
  g_signal_connect(dialog, "map-event", G_CALLBACK(on_mapped), nullptr);
}

void run_scenario(const std::string& scenario) {
  if (!gtk_init_check(nullptr, nullptr)) fail("the display cannot be opened");
  if (scenario != "escape_while_busy") fail("no scenario named " + scenario);
  g_timeout_add_seconds(
      kWatchdogSeconds,
      [](gpointer) -> gboolean {
        fail(run_state().answers == 0 ? "the dialog never answered" : "the dialog was never freed");
      },
      nullptr);
  escape_while_busy();
  gtk_main();
}

}  // namespace
}  // namespace vorlan::e2e

int main(int argc, char** argv) {
  return vorlan::e2e::harness_main(argc, argv, &vorlan::e2e::run_scenario);
}

/*
 * Runs one modal GTK message box in a process that has no event loop of its own: it starts GTK,
 * lets the dialog run a nested loop until it is answered, then drains the remaining events so that
 * the closed window leaves the screen.
 */
#include "webview/gtk/start_notice.h"

#include <gtk/gtk.h>

#include <string>

namespace vorlan::webview::gtk {

bool show_start_notice(std::string_view title, std::string_view headline, std::string_view text,
                       std::string_view startup_id) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // The headline is passed as an argument to "%s", so a percent sign in it is shown as written.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s",
                             std::string(headline).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if (!startup_id.empty()) {
    gtk_window_set_startup_id(GTK_WINDOW(dialog), std::string(startup_id).c_str());
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace vorlan::webview::gtk

#include "webview/gtk/dialog_escape.h"

namespace vorlan::webview::gtk {
namespace {

// The hardware key code of the press that armed the dialog, plus one (0: not armed).
constexpr char kArmedKey[] = "vorlan-escape-armed-key";

// "close" is GtkDialog's Escape binding. Its own handler closes the window from an idle callback
// that holds no reference to it, which a second Escape (a held key's repeat) leaves behind to run
// on a dialog already freed: it is never let run.
void on_close(GtkDialog* dialog, gpointer) {
  g_signal_stop_emission_by_name(dialog, "close");
  GdkEvent* event = gtk_get_current_event();
  const bool pressed = event != nullptr && event->type == GDK_KEY_PRESS;
  if (pressed) {
    g_object_set_data(G_OBJECT(dialog), kArmedKey,
                      GUINT_TO_POINTER(event->key.hardware_keycode + 1u));
  }
  if (event != nullptr) gdk_event_free(event);
  if (!pressed) gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
}

gboolean on_key_release(GtkWidget* dialog, GdkEventKey* event, gpointer) {
  const guint armed = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(dialog), kArmedKey));
  if (armed == 0 || armed != event->hardware_keycode + 1u) return FALSE;
  g_object_set_data(G_OBJECT(dialog), kArmedKey, nullptr);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  return TRUE;
}

}  // namespace

void answer_escape_on_release(GtkDialog* dialog) {
  g_signal_connect(dialog, "close", G_CALLBACK(on_close), nullptr);
  g_signal_connect(dialog, "key-release-event", G_CALLBACK(on_key_release), nullptr);
}

}  // namespace vorlan::webview::gtk

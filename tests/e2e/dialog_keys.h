#pragma once

// Finding a file dialog on the screen and pressing its keys as the display delivers them, for the
// programs that drive the save dialog without a person (the dialog harness, the dialog benchmark).

#include <gtk/gtk.h>

#include <string_view>

namespace vorlan::e2e {

// The file dialog shown with the title `title`, or null.
inline GtkWidget* file_dialog_titled(std::string_view title) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    const char* its = gtk_window_get_title(GTK_WINDOW(item->data));
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && its != nullptr && its == title) {
      found = GTK_WIDGET(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Queues an Escape key event of `type` (a press or a release) on the dialog, from the seat's
// keyboard, as the display would deliver it. False when the keyboard has no Escape key.
inline bool queue_escape(GtkWidget* dialog, GdkEventType type) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Escape, &keys,
                                         &count) ||
      count == 0) {
    g_free(keys);
    return false;
  }
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_Escape;
  event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gdk_event_put(event);
  gdk_event_free(event);
  return true;
}

}  // namespace vorlan::e2e

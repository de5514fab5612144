#pragma once

// How Escape answers the shell's dialogs: when the key is let go, as GTK's buttons finish a key's
// activation on its release, not when it goes down.

#include <gtk/gtk.h>

namespace vorlan::webview::gtk {

// Escape answers `dialog` with GTK_RESPONSE_DELETE_EVENT once the key that pressed it is released
// while the dialog has the keyboard; the press, and a held key's repeats, only arm it. A dialog
// that went on the press would leave that key's release to whatever window has the keyboard next:
// a tool that sends keys to a window (xdotool key --window) then releases it to a window that is
// gone, the server keeps the key down, and its repeats answer every later dialog at once. A close
// that no key press made answers at once. Main thread, before the dialog is shown.
void answer_escape_on_release(GtkDialog* dialog);

}  // namespace vorlan::webview::gtk

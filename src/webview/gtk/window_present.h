#pragma once

// Bringing a window to the front when a later start of the program asks for it.

#include <string_view>

#include "webview/native_window.h"

namespace vorlan::webview::gtk {

// Shows `window` (a GTK handle) above the others and gives it the focus, as far as the window
// manager lets a program do that. `startup_id` is the later start's startup notification id
// (DESKTOP_STARTUP_ID, or the activation token of a Wayland session), empty when it had none: its
// time tells the window manager that the user asked for the window, and naming it ends the
// launcher's busy cursor. Main thread.
void present_window(const NativeWindowHandle& window, std::string_view startup_id);

// Whether GTK's event loop runs: false before it starts and once the last window has gone. Main
// thread.
bool event_loop_running();

}  // namespace vorlan::webview::gtk

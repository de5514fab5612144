#pragma once

// A small window of a start's own, for what a start that did not open the program's window must
// tell a user who may never see its standard error (one started from the desktop's menu).

#include <string_view>

namespace vorlan::webview::gtk {

// Shows `headline` and `text` in a small window titled `title` with one button, "Close", until the
// user closes it. `startup_id` is the start's startup notification id, or empty: it lets the window
// come to the front. False, at once, when no display can be opened. Main thread, in a process that
// has not started GTK otherwise.
bool show_start_notice(std::string_view title, std::string_view headline, std::string_view text,
                       std::string_view startup_id);

}  // namespace vorlan::webview::gtk

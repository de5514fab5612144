#pragma once

// The end that the session or a terminal asks for: SIGTERM (a logout, a shutdown, `kill`), SIGINT
// (Ctrl+C) and SIGHUP (the terminal closed) end the program as a window close does, but promptly.

#include <functional>

namespace vorlan::webview::gtk {

// How soon the program ends once asked by one of those signals, at most, unless the engine is
// wedged: what is still coming in is given up rather than waited for.
inline constexpr int kEndSignalSeconds = 5;

// From now on SIGTERM, SIGINT and SIGHUP no longer end the process at once: each is taken on a
// thread of its own, which marks the end as asked for (end_signal) and runs `on_main_thread` on
// the main loop's thread; a copy on another thread that looks at end_signal stops at once, even
// while the main thread waits for it. Main thread, once.
void handle_end_signals(std::function<void()> on_main_thread);

// The signal that asked the program to end, or 0 while none has. Any thread.
int end_signal();

// The name of `signal` as users know it ("SIGTERM").
const char* end_signal_name(int signal);

}  // namespace vorlan::webview::gtk

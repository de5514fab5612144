#pragma once

// The web engine's network process, seen from this program's side: the engine says nothing when
// it ends (killed, or crashed) while downloads come in through it, and a download object that it
// served can then no longer be called into (a cancel faults inside the engine).

#include <sys/types.h>

#include <functional>
#include <optional>

namespace vorlan::webview::gtk {

// The network process that serves this program's loads now: the youngest living child process of
// this one that the engine named "WebKitNetworkProcess" (its name shows cut to 15 bytes). None
// when there is none, or /proc cannot be read. Any thread.
std::optional<pid_t> serving_network_process();

// Calls `ended` once, on the main thread, when the child process `pid` (serving_network_process)
// has ended, through a descriptor of the process (pidfd): the engine reaps its children itself,
// and this never does. At once (from the main loop) when it has ended already: it no longer shows
// as a network process child of this one. False, and `ended` is never called, when it cannot be
// watched (a kernel without pidfds). Main thread.
bool watch_network_process_end(pid_t pid, std::function<void()> ended);

// Whether the network process `pid` (serving_network_process) still runs: false once it has ended,
// reaped or not, though its watch (watch_network_process_end) may not have called back yet. Any
// thread.
bool network_process_runs(pid_t pid);

}  // namespace vorlan::webview::gtk

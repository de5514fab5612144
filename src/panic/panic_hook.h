#pragma once

// The process-wide panic hook chain. One hook is installed at a time. A hook that wants the
// previous one to run as well is chained in front of it, in one step that no other change of the
// chain can come between:
//
//   chain_panic_hook([](const PanicInfo& info, const PanicHook& previous) {
//     write_my_report(info);
//     previous(info);
//   });
//
// Hooks run on the panicking thread, before it unwinds, possibly on several threads at once. The
// chain lives for the whole process: it is never destroyed, so a thread that panics while the
// process exits still finds it.

#include <functional>
#include <string>
#include <string_view>

#include "panic/panic.h"

namespace vorlan {

using PanicHook = std::function<void(const PanicInfo&)>;

// A hook that is chained in front of another: it gets the hook that was installed before it,
// which it may call (or not).
using ChainedPanicHook = std::function<void(const PanicInfo& info, const PanicHook& previous)>;

// Installs `hook` in front of the installed one (the default hook when none was installed): takes
// the installed hook and installs the chained one under one lock, so that two threads chaining at
// once both stay in the chain, and a panic meanwhile runs the chain as it was before or after.
// Same rules as take_panic_hook.
void chain_panic_hook(ChainedPanicHook hook);

// Removes the installed hook and gives it; gives the default hook when none was installed. Until
// the next `set_panic_hook` the default hook is in place. Any thread may call it, but not from
// inside a hook: that aborts the process.
PanicHook take_panic_hook();

// Installs `hook` in place of the installed one, which is dropped. Same rules as take_panic_hook.
void set_panic_hook(PanicHook hook);

// The default hook: writes `default_panic_report` for the calling thread to standard error in one
// write, holding the standard-error lock.
void default_panic_hook(const PanicInfo& info);

// "thread '<name>' panicked at <file>:<line>:<column>:\n<message>\n", with "<unnamed>" for a thread
// without a name and without " at ..." when the location is unknown.
std::string default_panic_report(std::string_view thread_name, const PanicInfo& info);

// Runs the installed hook on the calling thread. `panic` and `panic_from_exception` call it; a
// panic raised by a hook while it runs aborts the process.
void run_panic_hook(const PanicInfo& info);

}  // namespace vorlan

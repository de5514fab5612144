#pragma once

// The process-wide panic hook chain. One hook is installed at a time; a hook that wants the
// previous one to run as well takes it with `take_panic_hook` and owns it:
//
//   set_panic_hook([previous = take_panic_hook()](const PanicInfo& info) {
//     write_my_report(info);
//     previous(info);
//   });
//
// Hooks run on the panicking thread, before it unwinds, possibly on several threads at once.

#include <functional>
#include <string>
#include <string_view>

#include "panic/panic.h"

namespace vorlan {

using PanicHook = std::function<void(const PanicInfo&)>;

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

#include "panic/panic_hook.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "panic/thread_name.h"

namespace vorlan {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const PanicHook> installed_hook;  // null: the default hook

// Set while the calling thread runs the hook chain; the chain must not be changed from a hook, and
// a panic raised inside a hook cannot be reported by the hooks, so both end the process.
thread_local bool running_hooks = false;

[[noreturn]] void abort_with(const char* what) {
  std::string thread(current_thread_name().empty() ? "<unnamed>" : current_thread_name());
  std::fprintf(stderr, "thread '%s' %s; aborting\n", thread.c_str(), what);
  std::abort();
}

}  // namespace

PanicHook take_panic_hook() {
  if (running_hooks) abort_with("took the panic hook while panicking");
  std::lock_guard lock(hook_mutex);
  std::shared_ptr<const PanicHook> taken = std::move(installed_hook);
  installed_hook.reset();
  if (!taken) return default_panic_hook;
  return *taken;
}

void set_panic_hook(PanicHook hook) {
  if (running_hooks) abort_with("set the panic hook while panicking");
  auto installed = std::make_shared<const PanicHook>(std::move(hook));
  std::lock_guard lock(hook_mutex);
  installed_hook.swap(installed);
  // The replaced hook is released here, after the lock, in case its destructor is slow.
  (void)installed;
}

std::string default_panic_report(std::string_view thread_name, const PanicInfo& info) {
  std::string report = "thread '";
  report += thread_name.empty() ? "<unnamed>" : thread_name;
  report += "' panicked";
  if (info.location) {
    report += " at ";
    report += info.location->file_name();
    report += ':';
    report += std::to_string(info.location->line());
    report += ':';
    report += std::to_string(info.location->column());
  }
  report += ":\n";
  report += panic_message(info);
  report += '\n';
  return report;
}

void default_panic_hook(const PanicInfo& info) {
  std::string report = default_panic_report(current_thread_name(), info);
  flockfile(stderr);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  funlockfile(stderr);
}

void run_panic_hook(const PanicInfo& info) {
  if (running_hooks) abort_with("panicked while processing a panic");
  std::shared_ptr<const PanicHook> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = installed_hook;
  }
  running_hooks = true;
  try {
    if (hook) {
      (*hook)(info);
    } else {
      default_panic_hook(info);
    }
  } catch (...) {
    // A hook raises nothing by contract; one that does leaves nothing sound to unwind into.
    abort_with("panicked while processing a panic");
  }
  running_hooks = false;
}

}  // namespace vorlan

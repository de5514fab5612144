#include "panic/panic_hook.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "panic/thread_name.h"

namespace vorlan {
namespace {

struct HookChain {
  std::mutex mutex;
  std::shared_ptr<const PanicHook> installed;  // null: the default hook
};

// Made on first use and never destroyed: threads of the run time may panic while the process's
// exit handlers run, and must not find the chain freed under them.
HookChain& hook_chain() {
  static HookChain* const chain = new HookChain;
  return *chain;
}

// Set while the calling thread runs the hook chain; the chain must not be changed from a hook, and
// a panic raised inside a hook cannot be reported by the hooks, so both end the process.
thread_local bool running_hooks = false;

[[noreturn]] void abort_with(const char* what) {
  std::string thread(current_thread_name().empty() ? "<unnamed>" : current_thread_name());
  std::fprintf(stderr, "thread '%s' %s; aborting\n", thread.c_str(), what);
  std::abort();
}

}  // namespace

void chain_panic_hook(ChainedPanicHook hook) {
  if (running_hooks) abort_with("chained a panic hook while panicking");
  HookChain& chain = hook_chain();
  std::lock_guard lock(chain.mutex);
  // The chained hook shares the previous one instead of copying it, and with it the whole chain.
  chain.installed = std::make_shared<const PanicHook>(
      [hook = std::move(hook), previous = chain.installed](const PanicInfo& info) {
        if (previous) {
          hook(info, *previous);
        } else {
          hook(info, PanicHook(default_panic_hook));
        }
      });
}

PanicHook take_panic_hook() {
  if (running_hooks) abort_with("took the panic hook while panicking");
  HookChain& chain = hook_chain();
  std::lock_guard lock(chain.mutex);
  std::shared_ptr<const PanicHook> taken = std::move(chain.installed);
  chain.installed.reset();
  if (!taken) return default_panic_hook;
  return *taken;
}

void set_panic_hook(PanicHook hook) {
  if (running_hooks) abort_with("set the panic hook while panicking");
  auto installed = std::make_shared<const PanicHook>(std::move(hook));
  HookChain& chain = hook_chain();
  std::lock_guard lock(chain.mutex);
  chain.installed.swap(installed);
  // The replaced hook is released here, after the lock, in case its destructor is slow.
  (void)installed;
}

std::string default_panic_report(std::string_view thread_name, const PanicInfo& info) {
  std::string report = "thread '";
  report += thread_name.empty() ? "<unnamed>" : thread_name;
  report += "' panicked";
  report += panic_location_suffix(info);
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
    HookChain& chain = hook_chain();
    std::lock_guard lock(chain.mutex);
    hook = chain.installed;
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

#include "panic/thread_name.h"

#include <pthread.h>
#include <unistd.h>

namespace vorlan {
namespace {

thread_local std::string thread_name;

}  // namespace

void set_current_thread_name(std::string name) {
  thread_name = std::move(name);
  // The main thread's system name is the process's own (what ps, top and pgrep show): it stays.
  if (::gettid() == ::getpid()) return;
  constexpr std::size_t kSystemNameMax = 15;
  std::string system_name = thread_name.substr(0, kSystemNameMax);
  // Renaming is cosmetic; a refusal changes nothing for the program.
  (void)pthread_setname_np(pthread_self(), system_name.c_str());
}

std::string_view current_thread_name() { return thread_name; }

}  // namespace vorlan

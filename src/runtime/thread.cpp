/*
 * Starts POSIX threads with a chosen name and stack size. The name and body travel in a heap
 * record that start_thread builds and run_thread takes over, so the new thread does not depend on
 * the starter's stack frame. A started thread is then either joined or detached, once.
 */
#include "runtime/thread.h"

#include "panic/thread_name.h"
#include "system/os_error.h"

namespace vorlan::runtime::detail {
namespace {

using system::os_error_text;

struct ThreadStart {
  std::string name;
  std::move_only_function<void()> body;
};

void* run_thread(void* raw_start) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw_start));
  set_current_thread_name(std::move(start->name));
  start->body();
  return nullptr;
}

}  // namespace

std::expected<pthread_t, std::string> start_thread(std::string name, std::size_t stack_size,
                                                   std::move_only_function<void()> body) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(os_error_text(error));
  }
  // A refused stack size skips creation, leaving the thread unstarted, but the attributes are
  // still destroyed below.
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (error == 0) {
    auto start = std::make_unique<ThreadStart>(std::move(name), std::move(body));
    error = pthread_create(&thread, &attributes, run_thread, start.get());
    // Releasing only on success matters: after a failure `start` still frees the record, and the
    // body with it.
    if (error == 0) (void)start.release();  // the thread owns it now
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(os_error_text(error));
  return thread;
}

void join_thread(pthread_t thread) { (void)pthread_join(thread, nullptr); }

void detach_thread(pthread_t thread) { (void)pthread_detach(thread); }

}  // namespace vorlan::runtime::detail

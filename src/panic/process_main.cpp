/*
 * Names the calling thread before running the body, so a panic report carries "main".
 */
#include "panic/process_main.h"

#include "panic/panic.h"
#include "panic/thread_name.h"

namespace vorlan {

int run_process_main(const std::function<void()>& body) {
  set_current_thread_name("main");
  return catch_panic(body) ? 0 : kPanicExitCode;
}

}  // namespace vorlan

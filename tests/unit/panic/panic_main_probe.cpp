// Runs one of a few main functions under run_process_main, picked by the first argument.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "panic/panic.h"
#include "panic/panic_hook.h"
#include "panic/process_main.h"
#include "panic/thread_name.h"

namespace {

std::string_view mode;

// The system's name of the calling thread, as ps and top show it.
std::string system_thread_name() {
  std::string name;
  std::getline(std::ifstream("/proc/self/task/" + std::to_string(::gettid()) + "/comm"), name);
  return name;
}

void probe_main() {
  if (mode == "return") {
    std::fputs("returned\n", stdout);
  } else if (mode == "panic") {
    vorlan::panic("boom at start-up");
  } else if (mode == "exception") {
    throw std::runtime_error("escaped exception");
  } else if (mode == "foreign") {
    throw 42;
  } else if (mode == "names") {
    // The process's name, then a named thread's, as the system shows them; then a panic that names
    // the main thread.
    std::printf("%s\n", system_thread_name().c_str());
    std::thread([] {
      vorlan::set_current_thread_name("a worker with a long name");
      std::printf("%s\n", system_thread_name().c_str());
    }).join();
    vorlan::panic("named");
  } else if (mode == "chain") {
    vorlan::chain_panic_hook([](const vorlan::PanicInfo& info, const vorlan::PanicHook& previous) {
      std::fprintf(stderr, "VORLAN: first hook saw '%s'\n",
                   std::string(vorlan::panic_message(info)).c_str());
      previous(info);
    });
    vorlan::panic("chained");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) mode = argv[1];
  return vorlan::run_process_main(probe_main);
}

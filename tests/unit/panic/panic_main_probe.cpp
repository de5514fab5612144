// Runs one of a few main functions under run_process_main, picked by the first argument.
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "panic/panic.h"
#include "panic/panic_hook.h"
#include "panic/process_main.h"

namespace {

std::string_view mode;

void probe_main() {
  if (mode == "return") {
    std::fputs("returned\n", stdout);
  } else if (mode == "panic") {
    vorlan::panic("boom at start-up");
  } else if (mode == "exception") {
    throw std::runtime_error("escaped exception");
  } else if (mode == "foreign") {
    throw 42;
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

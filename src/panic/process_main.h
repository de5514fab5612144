#pragma once

// The start code around the process's main function.

#include <functional>

namespace vorlan {

// The exit code of a process whose main function panicked.
inline constexpr int kPanicExitCode = 101;

// Runs `body` as the process's main function on the calling thread, which must be the thread that
// entered main(): names it "main" for panic reports (the process keeps its own name), and turns a
// panic, or any C++ exception, that leaves `body` into `kPanicExitCode` once the hook chain has
// reported it (see panic_from_exception). Gives 0 when `body` returns. main() returns what this
// gives:
//
//   int main() { return vorlan::run_process_main(desktop_main); }
int run_process_main(const std::function<void()>& body);

}  // namespace vorlan

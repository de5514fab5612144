// A small program run as a child process by the crash report tests: it installs the crash report
// hook, sets the report path or not, and panics in the way its first argument names.
//
//   crash_probe early                   panics before the path is set
//   crash_probe main <path>             panics on the main thread with a text
//   crash_probe foreign <path>          panics with a payload that is not a text
//   crash_probe twice <path>            panics on another thread, then on the main thread
//   crash_probe context                 panics on the context thread
//   crash_probe report <result>         report_probe(result)
//   crash_probe setup-fails             the setup hook cannot open its window
//   crash_probe together <path> <n>     n rounds of kThreads threads panicking at once; after each
//                                       round, the report file's content and a NUL on stdout
//   crash_probe exit <path>             jobs of the run time panic over and over while main calls
//                                       std::exit; exits 0, or 3 when the path read back after the
//                                       statics are gone is not the one set
//   crash_probe fatal <path> <how>      installs the reports of fatal signals and errors, sets the
//                                       path unless it is "-", and crashes as <how> says (see
//                                       crash_fatally)

#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../webview/fakes.h"
#include "panic/panic.h"
#include "panic/process_main.h"
#include "panic/thread_name.h"
#include "runtime/runtime.h"
#include "runtime/thread.h"
#include "shell/commands.h"
#include "shell/context_thread.h"
#include "shell/crash_report.h"
#include "shell/fatal_crash_report.h"
#include "shell/run.h"
#include "shell/setup.h"

namespace {

int argument_count = 0;
char** arguments = nullptr;

std::string_view argument(int index) { return index < argument_count ? arguments[index] : ""; }

constexpr int kThreads = 4;

// Thread `thread` of round `round` panics with "round R thread T " and a run of that thread's own
// letter, longer for each thread, so that pieces of two reports spliced together show.
std::string together_message(int round, int thread) {
  return "round " + std::to_string(round) + " thread " + std::to_string(thread) + " " +
         std::string(static_cast<std::size_t>(thread) * 700, static_cast<char>('a' + thread));
}

void panic_together(const std::string& path, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    std::barrier start(kThreads);
    std::vector<vorlan::runtime::JoinHandle<void>> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      auto started = vorlan::runtime::spawn_thread("panicking", 1 << 20, [&, thread] {
        start.arrive_and_wait();
        vorlan::panic(together_message(round, thread));
      });
      if (!started) std::abort();
      threads.push_back(std::move(*started));
    }
    for (auto& thread : threads) (void)thread.join();
    std::ifstream in(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    std::fwrite(content.data(), 1, content.size(), stdout);
    std::fputc('\0', stdout);
  }
}

// Panics of the jobs of exit_while_panicking so far.
std::atomic<int> exit_panics{0};
std::atomic<bool> exiting_while_panicking{false};

// Run by the exit handlers after every static of the program has been destroyed: holds the process
// there until the jobs have panicked a few more times, then reads the report path as the hook does,
// byte by byte in code that a sanitizer build checks. Ends the process with 3 when the path is not
// the one that was set.
void check_the_path_after_the_statics() {
  if (!exiting_while_panicking) return;
  const int seen = exit_panics;
  for (int waited = 0; waited < 2000 && exit_panics < seen + 20; ++waited) usleep(1000);
  const std::filesystem::path* path = vorlan::shell::CRASH_REPORT_PATH.get();
  if (path == nullptr || !std::ranges::equal(std::string_view(path->native()), argument(2))) {
    _exit(3);
  }
}

// Registered before any static of the program is made, so that it runs after they are all gone.
[[gnu::constructor(101)]] void register_wait_for_panics() {
  std::atexit(check_the_path_after_the_statics);
}

[[noreturn]] void exit_while_panicking() {
  alarm(30);  // a run that hangs (a sanitizer report can) ends, and fails its test
  for (int job = 0; job < kThreads; ++job) {
    auto spawned = vorlan::runtime::global_runtime().spawn_blocking([] {
      for (;;) {
        (void)vorlan::catch_panic([] { vorlan::panic("while the process exits"); });
        ++exit_panics;
      }
    });
    if (!spawned) std::abort();
  }
  while (exit_panics < 20) {
  }
  exiting_while_panicking = true;
  std::exit(0);
}

// Read at run time, so that the compiler does not see the fault coming.
volatile std::uintptr_t low_address = 0x10;

void write_to_a_low_address() { *reinterpret_cast<volatile int*>(low_address) = 1; }

// Calls itself until the stack is full; the frames stay, since each one uses its own after the
// call.
volatile int never = -1;

int fill_the_stack(int depth) {
  if (depth == never) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return fill_the_stack(depth + 1) + frame[0];
}

// Crashes in the way `how` names:
//   segv        writes to address 0x10
//   ill         runs an instruction that the processor does not know
//   trap        stops at a breakpoint instruction
//   abort       std::abort()
//   bus         reads a mapped page past the end of its file
//   fpe         raises SIGFPE
//   overflow    overflows the main thread's stack
//   thread      writes to address 0x10 on a thread named "worker"
//   together    two threads write to address 0x10 at the same moment
//   sent        a child process sends SIGSEGV; its id goes to standard output first
//   glib-error  logs an error of the domain "vorlan-probe" through GLib
[[noreturn]] void crash_fatally(std::string_view how) {
  if (how == "segv") write_to_a_low_address();
  if (how == "ill") __builtin_trap();
  if (how == "trap") asm volatile("int3");
  if (how == "abort") std::abort();
  if (how == "bus") {
    const int file = ::memfd_create("empty", 0);
    const auto* page =
        static_cast<const volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0));
    if (page != MAP_FAILED) (void)page[0];
  }
  if (how == "fpe") ::raise(SIGFPE);
  if (how == "overflow") std::printf("%d\n", fill_the_stack(0));
  if (how == "thread") {
    std::thread([] {
      vorlan::set_current_thread_name("worker");
      write_to_a_low_address();
    }).join();
  }
  if (how == "together") {
    std::barrier start(2);
    std::thread other([&] {
      start.arrive_and_wait();
      write_to_a_low_address();
    });
    start.arrive_and_wait();
    write_to_a_low_address();
    other.join();
  }
  if (how == "sent") {
    const pid_t probe = ::getpid();
    int said[2];
    if (::pipe(said) != 0) std::abort();
    const pid_t sender = ::fork();
    if (sender == 0) {
      // Once the probe has said who sends.
      char byte = 0;
      if (::read(said[0], &byte, 1) == 1) ::kill(probe, SIGSEGV);
      ::_exit(0);
    }
    std::printf("%d\n", sender);
    std::fflush(stdout);
    if (::write(said[1], "!", 1) != 1) std::abort();
    for (;;) ::pause();
  }
  if (how == "glib-error") g_log("vorlan-probe", G_LOG_LEVEL_ERROR, "the probe failed on purpose");
  std::puts("the probe did not crash");
  std::exit(0);
}

void probe_main() {
  using namespace vorlan;
  shell::install_crash_report_hook();
  const std::string_view mode = argument(1);
  if (mode == "report") shell::report_probe(argument(2));
  if (mode == "context") {
    shell::build_context_on_thread(
        []() -> webview::AppContext { panic("the context could not be built"); });
    std::puts("the process went on after the context thread panicked");
    return;
  }
  if (mode == "setup-fails") {
    // The real start-up steps on the display-less backend, whose "main" window cannot be made.
    webview::Builder builder;
    shell::configure_shell(builder, shell::check_server_url("http://10.0.0.1"));
    builder.setup([](const webview::AppHandle& app) {
      return shell::setup_shell(app, shell::check_server_url("http://10.0.0.1"), {});
    });
    webview::AppContext context;
    context.configuration.app_identifier = "dev.vorlan.crashprobe";
    context.page_provider = std::make_unique<webview::testing::MapAssets>();
    auto backend = std::make_shared<webview::testing::FakeBackend::Shared>();
    backend->fail_window = "main";
    auto app = std::move(builder).build(std::move(context),
                                        std::make_unique<webview::testing::FakeBackend>(backend));
    if (!app) panic("the probe's application was not built: " + app.error());
    std::move(*app).run();
  }
  if (mode == "fatal") {
    shell::install_fatal_crash_reports();
    if (argument(2) != "-") shell::CRASH_REPORT_PATH.set(std::string(argument(2)));
    crash_fatally(argument(3));
  }
  if (mode != "early") {
    shell::CRASH_REPORT_PATH.set(std::string(argument(2)));
    shell::CRASH_REPORT_PATH.set("/a/later/path/is/dropped");
  }
  if (mode == "together") {
    panic_together(std::string(argument(2)), std::stoi(std::string(argument(3))));
    return;
  }
  if (mode == "exit") exit_while_panicking();
  if (mode == "foreign") panic_with_payload(42);
  if (mode == "twice") {
    auto thread =
        runtime::spawn_thread("worker", 1 << 20, [] { panic("first panic, on a worker"); });
    if (!thread || thread->join()) std::puts("the worker did not panic");
    panic("second panic");
  }
  panic("the shell failed on purpose");
}

}  // namespace

int main(int argc, char** argv) {
  argument_count = argc;
  arguments = argv;
  return vorlan::run_process_main(probe_main);
}

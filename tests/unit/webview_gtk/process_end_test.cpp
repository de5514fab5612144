// The process's end waits for the work that holds it, and says what for when that takes long.

#include "webview/gtk/process_end.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorlan::webview::gtk {
namespace {

struct Ending {
  int exit_code = -1;
  std::string standard_error;
};

// Ends a child process with exit code 7 while holds for `whats` live on a thread of their own, and
// its main thread does `main_work` (set_main_thread_work) when that is not empty, as the downloads
// still coming in are received once the window has gone; both are done when the child's standard
// error holds `release_after` (at once when it is empty). The child is given up on after two
// minutes.
Ending end_with_holds(const std::vector<std::string>& whats, const std::string& release_after,
                      const std::string& main_work = "") {
  int release[2];
  int error[2];
  EXPECT_EQ(::pipe(release), 0);
  EXPECT_EQ(::pipe(error), 0);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "no child process";
    return {};
  }
  if (child == 0) {
    ::dup2(error[1], STDERR_FILENO);
    std::vector<ProcessEndHold> holds;
    holds.reserve(whats.size());
    for (const std::string& what : whats) holds.emplace_back(what);
    std::thread([holds = std::move(holds), fd = release[0]]() mutable {
      char byte = 0;
      while (::read(fd, &byte, 1) < 0) {
      }
      holds.clear();
    }).detach();
    begin_process_end();
    if (!main_work.empty()) {
      set_main_thread_work(main_work);
      char byte = 0;
      while (::read(release[0], &byte, 1) < 0) {
      }
      set_main_thread_work("");
    }
    end_process(7);
  }
  ::close(error[1]);
  ::close(release[0]);
  // A byte for the holds' thread, and one for the main thread.
  if (release_after.empty()) {
    EXPECT_EQ(::write(release[1], "xx", 2), 2);
  }
  Ending ending;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    pollfd wait{error[0], POLLIN, 0};
    if (::poll(&wait, 1, 1000) < 0 || std::chrono::steady_clock::now() > give_up) break;
    if (wait.revents == 0) continue;
    char buffer[512];
    const ssize_t got = ::read(error[0], buffer, sizeof buffer);
    if (got <= 0) break;
    ending.standard_error.append(buffer, static_cast<std::size_t>(got));
    if (!release_after.empty() && ending.standard_error.find(release_after) != std::string::npos) {
      EXPECT_EQ(::write(release[1], "xx", 2), 2);
    }
  }
  ::close(error[0]);
  ::close(release[1]);
  ::kill(child, SIGKILL);  // only if it is still waiting
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status)) ending.exit_code = WEXITSTATUS(status);
  return ending;
}

TEST(ProcessEnd, EndsOnceTheWorkThatHoldsItIsDoneWithoutAWord) {
  const Ending ending = end_with_holds({"saving the download to \"/tmp/a.bin\""}, "");
  EXPECT_EQ(ending.exit_code, 7);
  EXPECT_EQ(ending.standard_error, "");
}

TEST(ProcessEnd, SaysOnceWhatHoldsItWhenThatTakesLong) {
  const std::string line =
      "VORLAN: the window has closed; the program ends once it is done saving the download to "
      "\"/media/stick/a.bin\", and saving the download to \"/media/stick/b.bin\"\n";
  const Ending ending = end_with_holds({"saving the download to \"/media/stick/a.bin\"",
                                        "saving the download to \"/media/stick/b.bin\""},
                                       line);
  EXPECT_EQ(ending.exit_code, 7);
  EXPECT_EQ(ending.standard_error, line);
}

// The downloads that the main thread still receives and the work on other threads are said in one
// line, once, not in a line each.
TEST(ProcessEnd, SaysInOneLineWhatTheMainThreadAndTheHoldsWaitFor) {
  const std::string line =
      "VORLAN: the window has closed; the program ends once it is done receiving the download to "
      "\"/tmp/a.bin\" (for at most 30 s after the window closed), and saving the download to "
      "\"/media/stick/b.bin\"\n";
  const Ending ending = end_with_holds(
      {"saving the download to \"/media/stick/b.bin\""}, line,
      "receiving the download to \"/tmp/a.bin\" (for at most 30 s after the window closed)");
  EXPECT_EQ(ending.exit_code, 7);
  EXPECT_EQ(ending.standard_error, line);
}

// Only the main thread's work left: it is said as well.
TEST(ProcessEnd, SaysWhatTheMainThreadWaitsForWithoutHolds) {
  const std::string line =
      "VORLAN: the window has closed; the program ends once it is done receiving the download to "
      "\"/tmp/a.bin\"\n";
  const Ending ending = end_with_holds({}, line, "receiving the download to \"/tmp/a.bin\"");
  EXPECT_EQ(ending.exit_code, 7);
  EXPECT_EQ(ending.standard_error, line);
}

}  // namespace
}  // namespace vorlan::webview::gtk

#pragma once

// Another process that takes something and keeps it until it is killed: another instance of the
// program at work, or, once killed, one that ended without cleaning up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace vorlan::testing_support {

// Forks a child that runs `take` (which must keep what it takes alive: a lock, a folder) and gives
// its text back to the parent, then waits until it is killed. Not copyable.
class HoldingChild {
 public:
  template <class Take>
  explicit HoldingChild(Take take) {
    int told[2];
    if (::pipe(told) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(told[0]);
      const std::string text = take() + "\n";
      if (::write(told[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::_exit(1);
      }
      for (;;) ::pause();
    }
    ::close(told[1]);
    for (char c = 0; ::read(told[0], &c, 1) == 1 && c != '\n';) text_ += c;
    ::close(told[0]);
    if (pid_ < 0) ADD_FAILURE() << "no child process";
  }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;
  ~HoldingChild() { kill(); }

  // What `take` gave.
  const std::string& text() const { return text_; }

  // Ends the child at once, as a crash or the system would: it cleans nothing up.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string text_;
};

}  // namespace vorlan::testing_support

#pragma once

// Runs a piece of a test in a child process of its own, for what stays with a process once done
// (a system call answered otherwise, another user's identity), and hands back what it answered.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace vorlan::testing_support {

// What `act` answered in a forked child; " (the child failed)" is added when the child did not
// end well.
inline std::string outcome_in_child(const std::function<std::string()>& act) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::string outcome = act();
    const ssize_t sent = ::write(channel[1], outcome.data(), outcome.size());
    std::_Exit(sent == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string outcome;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    outcome.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome += " (the child failed)";
  return outcome;
}

// The process's descriptor open on `path`, or -1.
inline int descriptor_of(const std::filesystem::path& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) {
      return std::stoi(entry.path().filename());
    }
  }
  return -1;
}

}  // namespace vorlan::testing_support

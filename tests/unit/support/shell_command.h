#pragma once

// Runs a command line through the shell and collects what it wrote to standard output.

#include <cstdio>
#include <string>

namespace vorlan::testing_support {

struct CommandOutcome {
  int status = -1;  // as pclose gives it: 0 for a command that ran and exited with 0
  std::string output;
};

inline CommandOutcome run_shell_command(const std::string& command) {
  CommandOutcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    outcome.output = "the command could not be started: " + command;
    return outcome;
  }
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
    outcome.output.append(buffer, got);
  }
  outcome.status = ::pclose(pipe);
  return outcome;
}

}  // namespace vorlan::testing_support

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct ChildOutcome {
  int exit_code = -1;
  std::string standard_error;
};

ChildOutcome run_probe(const std::string& mode) {
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::string program = PANIC_MAIN_PROBE;
  std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    outcome.standard_error.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the probe did not exit normally, status " << status;
  outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

TEST(ProcessMainTest, ExitCodeAndReportForEachWayTheMainFunctionEnds) {
  struct Case {
    const char* mode;
    int exit_code;
    std::string report_start;  // what standard error begins with
    std::string report_end;    // what it ends with
  };
  const Case cases[] = {
      {"return", 0, "", ""},
      {"panic", 101, "thread 'main' panicked at ",
       "panic_main_probe.cpp:18:18:\nboom at start-up\n"},
      {"exception", 101, "thread 'main' panicked:\nescaped exception\n", ""},
      {"foreign", 101, "thread 'main' panicked:\n(no message)\n", ""},
      {"chain", 101, "VORLAN: first hook saw 'chained'\nthread 'main' panicked at ",
       ":\nchained\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ChildOutcome outcome = run_probe(c.mode);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    if (c.report_start.empty() && c.report_end.empty()) {
      EXPECT_EQ(outcome.standard_error, "");
      continue;
    }
    EXPECT_TRUE(outcome.standard_error.starts_with(c.report_start)) << outcome.standard_error;
    EXPECT_TRUE(outcome.standard_error.ends_with(c.report_end)) << outcome.standard_error;
  }
}

}  // namespace

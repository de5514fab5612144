#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"

namespace {

using vorlan::testing_support::ChildOutcome;

ChildOutcome run_probe(const std::string& mode) {
  return vorlan::testing_support::run_child(PANIC_MAIN_PROBE, {mode});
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
       "panic_main_probe.cpp:31:18:\nboom at start-up\n"},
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
      EXPECT_EQ(outcome.standard_output, "returned\n");
      EXPECT_EQ(outcome.standard_error, "");
      continue;
    }
    EXPECT_TRUE(outcome.standard_error.starts_with(c.report_start)) << outcome.standard_error;
    EXPECT_TRUE(outcome.standard_error.ends_with(c.report_end)) << outcome.standard_error;
  }
}

// The panic report calls the main thread "main", but the process keeps the name it was started
// with: ps, top, pgrep and killall find it by that name. Other threads get the system name given.
TEST(ProcessMainTest, TheMainThreadIsMainInPanicsAndTheProcessKeepsItsName) {
  ChildOutcome outcome = run_probe("names");
  EXPECT_EQ(outcome.exit_code, 101);
  // The system keeps 15 bytes of a name.
  EXPECT_EQ(outcome.standard_output, "panic_main_prob\na worker with a\n");
  EXPECT_TRUE(outcome.standard_error.starts_with("thread 'main' panicked at "))
      << outcome.standard_error;
}

}  // namespace

#include "webview/random.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "panic/panic.h"
#include "support/system_call_answer.h"

namespace vorlan::webview {
namespace {

// A shell without random bytes cannot make keys: it panics with the system's text for the failure.
TEST(RandomSource, AFailureIsAPanicWithTheSystemsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!testing_support::make_system_call_answer(__NR_getrandom, std::nullopt, EPERM)) {
          std::_Exit(2);
        }
        try {
          (void)random_u64();
        } catch (const Panic& panic) {
          std::fprintf(stderr, "%s\n", std::string(panic_message(panic.info())).c_str());
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0),
      "the system's random source failed: Operation not permitted \\(os error 1\\)");
}

}  // namespace
}  // namespace vorlan::webview

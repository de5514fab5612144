/*
 * Tests panics from the throw to the report: the installed hook runs on the panicking thread, then
 * the stack unwinds to catch_panic, which returns either the value or the panic's details. The
 * hook is shared by the whole process, so each test that replaces it puts the former one back. A
 * fixture records what passes through the hook, while separate tests cover taking the hook,
 * chaining from several threads at once and the text of the default report.
 */
#include "panic/panic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "panic/panic_hook.h"
#include "panic/thread_name.h"

namespace vorlan {
namespace {

// Installs a hook that records every panic it sees and then runs the hook it replaced; puts the
// replaced hook back afterwards.
class PanicHookTest : public testing::Test {
 protected:
  struct Seen {
    std::string message;
    bool has_text = false;
    std::string thread;
    std::optional<std::source_location> location;
  };

  void SetUp() override {
    previous_ = take_panic_hook();
    // The replaced hook is copied into the closure so that it can be run from there. The closure
    // also holds the fixture's address, so TearDown has to remove it before the fixture is
    // destroyed.
    set_panic_hook([this, previous = previous_](const PanicInfo& info) {
      {
        // The lock covers only the recording and is released before the replaced hook runs. The
        // thread's name is read here because the hook runs on the thread that panicked.
        std::lock_guard lock(mutex_);
        seen_.push_back({std::string(panic_message(info)), panic_text(info).has_value(),
                         std::string(current_thread_name()), info.location});
      }
      previous(info);
    });
  }
  void TearDown() override { set_panic_hook(previous_); }

  // Returns a copy made under the lock, so a caller can look through it while another thread
  // records.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  PanicHook previous_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(PanicHookTest, PanicRunsTheChainOnTheCallingThreadThenUnwinds) {
  // Capturing starts before the thread does and ends after the join, so the whole report falls
  // within it.
  testing::internal::CaptureStderr();
  std::source_location here;
  // It starts out holding a value, so the check for a failed outcome cannot pass unless the thread
  // really stored a panic.
  std::expected<int, PanicInfo> outcome;
  std::thread thread([&] {
    set_current_thread_name("context builder");
    outcome = catch_panic([&]() -> int {
      // The panic must stay on the line right after this one, because the test expects its
      // location at this line plus one.
      here = std::source_location::current();
      panic("it broke");  // the line after `here`
    });
  });
  thread.join();
  std::string standard_error = testing::internal::GetCapturedStderr();

  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(panic_text(outcome.error()), "it broke");
  ASSERT_EQ(seen().size(), 1u);
  const Seen seen_panic = seen()[0];
  EXPECT_EQ(seen_panic.message, "it broke");
  EXPECT_EQ(seen_panic.thread, "context builder");
  ASSERT_TRUE(seen_panic.location.has_value());
  EXPECT_EQ(seen_panic.location->line(), here.line() + 1);
  EXPECT_STREQ(seen_panic.location->file_name(), here.file_name());
  // The hook this one owns is the default one, and it ran after it.
  EXPECT_EQ(standard_error, "thread 'context builder' panicked at " +
                                std::string(here.file_name()) + ":" +
                                std::to_string(here.line() + 1) + ":" +
                                std::to_string(seen_panic.location->column()) + ":\nit broke\n");
}

TEST_F(PanicHookTest, PayloadsAndForeignExceptions) {
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* message;
    bool has_text;
    bool has_location;
  };
  const Case cases[] = {
      {"text", [] { panic("text payload"); }, "text payload", true, true},
      {"not a text", [] { panic_with_payload(42); }, "(no message)", false, true},
      {"std::exception", [] { throw std::runtime_error("what it said"); }, "what it said", true,
       false},
      {"anything else", [] { throw 7; }, "(no message)", false, false},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = catch_panic(c.body);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(panic_message(outcome.error()), c.message);
    EXPECT_EQ(panic_text(outcome.error()).has_value(), c.has_text);
    EXPECT_EQ(outcome.error().location.has_value(), c.has_location);
  }
  testing::internal::GetCapturedStderr();
  // Every one of them passed through the hook exactly once.
  ASSERT_EQ(seen().size(), std::size(cases));
  // The records come in the order of the cases, as the bodies run one after another on this
  // thread.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(seen()[i].message, cases[i].message);
    EXPECT_EQ(seen()[i].has_text, cases[i].has_text);
  }
}

TEST_F(PanicHookTest, ValueComesBackWhenNothingPanics) {
  auto outcome = catch_panic([] { return std::string("fine"); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, "fine");
  EXPECT_TRUE(seen().empty());
}

TEST_F(PanicHookTest, OrdinaryExceptionHandlersDoNotSwallowAPanic) {
  testing::internal::CaptureStderr();
  bool caught_as_panic = false;
  try {
    // If a panic derived from std::exception, the inner handler would take it first and the flag
    // below would stay false.
    try {
      panic("not an ordinary error");
    } catch (const std::exception&) {
      ADD_FAILURE() << "a panic was caught as a std::exception";
    }
  } catch (const Panic& caught) {
    caught_as_panic = panic_text(caught.info()) == "not an ordinary error";
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(caught_as_panic);
}

TEST(PanicHookChainTest, TakingTheHookLeavesTheDefaultInPlace) {
  // Taking the hook also leaves the default one in place, so the test starts from a known state
  // whatever was installed before.
  PanicHook previous = take_panic_hook();
  int custom_calls = 0;
  // The hook refers to a local variable, so it must not stay installed once the test returns.
  set_panic_hook([&](const PanicInfo&) { ++custom_calls; });
  PanicHook taken = take_panic_hook();  // the custom hook; the default one is back in place

  testing::internal::CaptureStderr();
  (void)catch_panic([] { panic_with_payload(1.5); });
  std::string standard_error = testing::internal::GetCapturedStderr();
  // The panic ran only the default hook: the taken one was no longer installed, though it can
  // still be called by hand below.
  EXPECT_EQ(custom_calls, 0);
  EXPECT_TRUE(standard_error.ends_with(":\n(no message)\n")) << standard_error;

  taken(PanicInfo{});
  EXPECT_EQ(custom_calls, 1);
  set_panic_hook(previous);
}

// Threads chain hooks at once while another panics over and over: every chained hook stays in
// the chain, and every panic runs the hook that was there before they began.
TEST(PanicHookChainTest, ChainingAtOnceLosesNoHook) {
  PanicHook previous = take_panic_hook();
  std::atomic<int> base_calls = 0;
  // This hook does not call the one before it, so the default report is not printed for the many
  // panics that follow.
  chain_panic_hook([&](const PanicInfo&, const PanicHook&) { ++base_calls; });

  constexpr int kThreads = 8;
  constexpr int kHooksPerThread = 100;
  // The size is fixed at construction, since atomics cannot be moved if the vector grows. The
  // hooks keep references to these counters.
  std::vector<std::atomic<int>> calls(kThreads * kHooksPerThread);
  std::atomic<bool> chaining = true;
  // A plain int is enough: only the panicking thread writes it, and it is read after that thread
  // was joined.
  int panics = 0;
  std::thread panicking([&] {
    while (chaining) {
      (void)catch_panic([] { panic("meanwhile"); });
      ++panics;
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kHooksPerThread; ++i) {
        // The counter's number is computed now and copied, since i changes on the next turn:
        // thread 2 with i at 5 takes number 205.
        chain_panic_hook([&calls, n = t * kHooksPerThread + i](const PanicInfo& info,
                                                               const PanicHook& previous) {
          ++calls[static_cast<std::size_t>(n)];
          // Each hook must pass the panic on, or the hooks chained before it, including the base
          // one, would not be counted.
          previous(info);
        });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The flag is cleared only after the chaining threads are done, so panics go on while they
  // chain.
  chaining = false;
  panicking.join();
  EXPECT_EQ(base_calls, panics) << "a panic meanwhile ran without the hook chained before";
  // Panics during the chaining already raised these counters, so they restart from 0 to let the
  // single panic below be counted exactly.
  for (auto& count : calls) count = 0;
  base_calls = 0;

  (void)catch_panic([] { panic("once"); });
  EXPECT_EQ(base_calls, 1);
  int lost = 0;
  // Adds one for each counter that is not exactly 1, so a hook that ran twice is caught as well as
  // one that was lost.
  for (const auto& count : calls) lost += count != 1;
  EXPECT_EQ(lost, 0) << "of " << calls.size() << " hooks, after " << panics << " panics meanwhile";
  // The chained hooks refer to this test's local variables, so the whole chain is replaced before
  // they go out of scope.
  set_panic_hook(previous);
}

TEST(DefaultPanicReportTest, NamesTheThreadTheLocationAndTheMessage) {
  // One location is taken and used both in the cases and in the expected text, so the test does
  // not depend on where it stands in the file.
  const std::source_location here = std::source_location::current();
  const std::string at = std::string(" at ") + here.file_name() + ":" +
                         std::to_string(here.line()) + ":" + std::to_string(here.column());
  struct Case {
    const char* thread;
    PanicInfo info;
    std::string report;
  };
  // An empty thread name becomes <unnamed>, a missing location drops the whole "at" part, and a
  // message of two lines is printed unchanged. A payload that is no text still gets a report.
  const Case cases[] = {
      {"main", {std::string("boom"), here}, "thread 'main' panicked" + at + ":\nboom\n"},
      {"", {std::string("boom"), here}, "thread '<unnamed>' panicked" + at + ":\nboom\n"},
      {"worker",
       {std::string("two\nlines"), std::nullopt},
       "thread 'worker' panicked:\ntwo\nlines\n"},
      {"worker", {std::any(3), here}, "thread 'worker' panicked" + at + ":\n(no message)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(default_panic_report(c.thread, c.info), c.report);
  }
}

}  // namespace
}  // namespace vorlan

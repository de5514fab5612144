/*
 * Checks what spawn_thread hands back to its caller: the body's value, a panic, or the system's
 * error text when no thread could be made. Starting can fail before any thread exists, so
 * `started` is tested first; join() then yields the body's own result or its panic. Tests that
 * swap the panic hook put the old one back after join, when the thread no longer needs it.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "panic/panic_hook.h"
#include "panic/thread_name.h"

namespace vorlan::runtime {
namespace {

constexpr std::size_t kEightMiB = 8 << 20;

// "<some text> (os error <digits>)"
bool is_os_error_text(const std::string& text) {
  const std::size_t at = text.rfind(" (os error ");
  if (at == std::string::npos || at == 0 || !text.ends_with(")")) return false;
  // The marker is 11 characters long, and 12 also leaves out the closing parenthesis. For "No
  // memory (os error 12)", `at` is 9 and the size 23, so 2 characters from index 20 give "12". The
  // marker ends in a space, so a text ending in ")" has at least 12 characters from `at` on and
  // the subtraction cannot wrap.
  const std::string number = text.substr(at + 11, text.size() - at - 12);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

TEST(ThreadTest, RunsTheBodyUnderItsNameWithTheChosenStack) {
  auto started = spawn_thread("vorlan-app-context", kEightMiB, [] {
    pthread_attr_t attributes;
    // Stays 0 if the attributes cannot be read, which then fails the size check below.
    std::size_t stack_size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack_size);
      pthread_attr_destroy(&attributes);
    }
    char system_name[16] = {};
    pthread_getname_np(pthread_self(), system_name, sizeof system_name);
    return std::make_tuple(std::string(current_thread_name()), std::string(system_name),
                           stack_size);
  });
  ASSERT_TRUE(started.has_value()) << started.error();
  auto outcome = started->join();
  ASSERT_TRUE(outcome.has_value());
  auto [name, system_name, stack_size] = *outcome;
  EXPECT_EQ(name, "vorlan-app-context");
  EXPECT_EQ(system_name, "vorlan-app-cont");  // the system keeps 15 bytes
  EXPECT_GE(stack_size, kEightMiB);
}

TEST(ThreadTest, PanicOnANamedThreadIsReportedThereAndComesBackFromJoin) {
  PanicHook previous = take_panic_hook();
  set_panic_hook(default_panic_hook);
  testing::internal::CaptureStderr();
  std::source_location where;
  auto started = spawn_thread("context builder", kEightMiB, [&where]() -> int {
    where = std::source_location::current();
    panic("no context today");  // the line after `where`
  });
  ASSERT_TRUE(started.has_value()) << started.error();
  // Joining first makes the thread's write to `where` visible here and lets its whole report reach
  // the captured stream.
  auto outcome = started->join();
  std::string standard_error = testing::internal::GetCapturedStderr();
  set_panic_hook(previous);

  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(panic_text(outcome.error()), "no context today");
  ASSERT_TRUE(outcome.error().location.has_value());
  EXPECT_EQ(standard_error,
            "thread 'context builder' panicked at " + std::string(where.file_name()) + ":" +
                std::to_string(where.line() + 1) + ":" +
                std::to_string(outcome.error().location->column()) + ":\nno context today\n");
}

TEST(ThreadTest, AnEscapingExceptionIsThatThreadsPanic) {
  PanicHook previous = take_panic_hook();
  set_panic_hook([](const PanicInfo&) {});
  auto started = spawn_thread("thrower", kEightMiB, []() -> int { throw std::logic_error("bad"); });
  ASSERT_TRUE(started.has_value());
  auto outcome = started->join();
  set_panic_hook(previous);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(panic_text(outcome.error()), "bad");
}

TEST(ThreadTest, AThreadThatCannotStartGivesTheSystemsErrorAndDropsTheBody) {
  // The body captures a copy, so the count is 2 while the body exists and falls to 1 only once
  // spawn_thread has destroyed it.
  auto witness = std::make_shared<int>(0);
  bool ran = false;
  // More address space than the machine has.
  auto started = spawn_thread("too big", std::size_t{1} << 46, [witness, &ran] { ran = true; });
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(is_os_error_text(started.error())) << started.error();
  EXPECT_FALSE(ran);
  EXPECT_EQ(witness.use_count(), 1);  // the body and what it owned are gone
}

}  // namespace
}  // namespace vorlan::runtime

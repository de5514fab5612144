// The consent-verifier layer: failure texts, text conversion and the wait for an operation.

#include <gtest/gtest.h>

#include <thread>

#include "app_lock/consent/failure_text.h"
#include "app_lock/consent/utf16.h"
#include "app_lock/consent/wait.h"
#include "fake_consent.h"

namespace vorlan::app_lock::consent {
namespace {

using testing::Completion;
using testing::FakeConsentSystem;

TEST(FailureTextTest, MessageThenCodeOrCodeAlone) {
  using Restricted = ErrorInfo::Restricted;
  const HResult not_registered = static_cast<HResult>(0x80040154);
  struct Case {
    const char* what;
    Failure failure;
    std::map<HResult, std::u16string> system_messages;
    std::string text;
  };
  // With error information, the restricted form's second field is tried first, then its first
  // field, then the plain description; the system's message is not used even if all are empty.
  // Without information the system's message is used. Trailing white space is then cut, and if
  // nothing is left the code stands alone without parentheses.
  const Case cases[] = {
      {"no information, no system text", Failure{not_registered}, {}, "0x80040154"},
      {"no information: the system's text, trailing white space cut",
       Failure{not_registered},
       {{not_registered, u"Class not registered\r\n"}},
       "Class not registered (0x80040154)"},
      {"a success code without an object",
       Failure{kOk},
       {{kOk, u"The operation completed successfully.\r\n"}},
       "The operation completed successfully. (0x00000000)"},
      {"the plain description; leading and inner blanks stay",
       Failure{static_cast<HResult>(0x80070005),
               ErrorInfo{.description = u"  Access  denied. \t\n\v\f "}},
       {},
       "  Access  denied. (0x80070005)"},
      {"the restricted description comes first",
       Failure{1, ErrorInfo{.restricted = Restricted{u"details", u"restricted"},
                            .description = u"plain"}},
       {},
       "restricted (0x00000001)"},
      {"then the restricted form's description",
       Failure{1, ErrorInfo{.restricted = Restricted{u"details", u""}, .description = u"plain"}},
       {},
       "details (0x00000001)"},
      {"then the plain description",
       Failure{1, ErrorInfo{.restricted = Restricted{u"", u""}, .description = u"plain"}},
       {},
       "plain (0x00000001)"},
      {"information whose texts are all empty: the code alone, not the system's text",
       Failure{not_registered, ErrorInfo{}},
       {{not_registered, u"Class not registered"}},
       "0x80040154"},
      {"only white space: the code alone",
       Failure{-1, ErrorInfo{.description = u" \r\n"}},
       {},
       "0xFFFFFFFF"},
      {"an unpaired surrogate becomes U+FFFD; a pair becomes its character",
       Failure{2, ErrorInfo{.description = u"a\xD800z \xDC00 \xD83D\xDE00"}},
       {},
       "a\uFFFDz \uFFFD \U0001F600 (0x00000002)"},
      {"U+00A0 at the end is not cut",
       Failure{2, ErrorInfo{.description = u"x\u00A0"}},
       {},
       "x\u00A0 (0x00000002)"},
  };
  for (const Case& c : cases) {
    FakeConsentSystem system;
    system.script.messages = c.system_messages;
    EXPECT_EQ(failure_text(system, c.failure), c.text) << c.what;
  }
}

// The low 16 bits are kept under 0x80070000: 5 gives 0x80070005, and 0x123456 loses its 0x12 to
// give 0x80073456. Zero stays zero, and 0x80004005, with its top bit already set, passes
// unchanged.
TEST(FailureTextTest, CodesFromSystemErrorNumbers) {
  EXPECT_EQ(code_text(hresult_from_win32(0)), "0x00000000");
  EXPECT_EQ(code_text(hresult_from_win32(5)), "0x80070005");
  EXPECT_EQ(code_text(hresult_from_win32(0x123456)), "0x80073456");
  EXPECT_EQ(code_text(hresult_from_win32(0x80004005)), "0x80004005");
}

TEST(Utf16Test, EveryCharacterBothWays) {
  // The lengths are given because the text holds a zero. In UTF-8 the five characters take 1 + 1 +
  // 2 + 3 + 4 = 11 bytes; in UTF-16, 1 + 1 + 1 + 1 + 2 = 6 units, the last two a surrogate pair.
  const std::string text("a\0\u00E9\u203A\U0001F600", 11);
  const std::u16string wide = utf8_to_utf16(text);
  EXPECT_EQ(wide, std::u16string(u"a\0\u00E9\u203A\U0001F600", 6));
  EXPECT_EQ(utf16_to_utf8(wide), text);
  // Bad input is replaced, not refused: the lone 0xFF gives one U+FFFD, and the cut-off sequence
  // E2 80 gives one as well, not one for each byte.
  EXPECT_EQ(utf8_to_utf16("x\xFFy\xE2\x80"), u"x\uFFFDy\uFFFD");
}

// An operation that the wait is given directly, with the system that makes its events.
struct Waited {
  FakeConsentSystem system;
  Outcome<std::int32_t> result;

  explicit Waited(testing::Script script) {
    system.script = std::move(script);
    {
      // The inner block ends this hold on the operation before the threads are joined and a test
      // reads live.
      auto operation = system.call(testing::Request{.road = testing::Request::Road::availability});
      result = wait_for_operation(system, **operation, kIidAvailabilityCompletedHandler);
    }
    system.join_threads();
  }
};

TEST(WaitTest, HowTheOperationCompletes) {
  struct Case {
    Completion completion;
    int events;
    bool other_thread;
  };
  // An operation done before its status is read needs no event and no handler. Done between the
  // status and the registration, it has its handler run on the waiting thread; in the last two
  // cases another thread runs it.
  const Case cases[] = {
      {Completion::before_status, 0, false},
      {Completion::after_status, 1, false},
      {Completion::during_registration, 1, true},
      {Completion::later_from_thread, 1, true},
  };
  for (const Case& c : cases) {
    Waited waited({.completion = c.completion, .value = 42});
    const auto& record = *waited.system.record;
    SCOPED_TRACE(static_cast<int>(c.completion));
    ASSERT_TRUE(waited.result);
    EXPECT_EQ(*waited.result, 42);
    EXPECT_EQ(record.events, c.events);
    ASSERT_EQ(record.handler_iids.size(), static_cast<std::size_t>(c.events));
    ASSERT_EQ(record.handler_threads.size(), static_cast<std::size_t>(c.events));
    if (c.events == 1) {
      EXPECT_EQ(record.handler_iids[0], kIidAvailabilityCompletedHandler);
      EXPECT_EQ(record.handler_threads[0] != std::this_thread::get_id(), c.other_thread);
    }
    EXPECT_EQ(*waited.system.live, 0);  // operation, its IAsyncInfo and the handler all released
  }
}

TEST(WaitTest, AnOperationThatEndedCanceledGoesStraightToItsResults) {
  const Failure canceled{static_cast<HResult>(0x800704C7)};
  // Canceled counts as an end, so no event is made. The results are still asked for, and their
  // failure is the one reported.
  Waited waited({.results_failure = canceled, .final_status = AsyncStatus::canceled});
  ASSERT_FALSE(waited.result);
  EXPECT_EQ(waited.result.error().code, canceled.code);
  EXPECT_EQ(waited.system.record->events, 0);
}

TEST(WaitTest, EachStepThatFailsEndsTheWaitAtOnce) {
  const Failure failure{static_cast<HResult>(0x80000013), ErrorInfo{.description = u"why"}};
  struct Case {
    const char* what;
    testing::Script script;
    HResult code;
    bool information;
    int events;
  };
  // An event count of 0 means the wait ended before it needed one; a refused event still counts as
  // 1. Error 8 becomes 0x80070008, as hresult_from_win32() would make it. The missing IAsyncInfo
  // and the refused event carry no error information, while the scripted failures keep theirs.
  const Case cases[] = {
      {"asking for IAsyncInfo", {.info_failure = failure}, failure.code, true, 0},
      {"no IAsyncInfo", {.info_gives_nothing = true}, kInvalidPointer, false, 0},
      {"reading the status", {.status_failure = failure}, failure.code, true, 0},
      {"creating the event",
       {.event_error = 8, .completion = Completion::manual},
       static_cast<HResult>(0x80070008),
       false,
       1},
      // The operation never completes: the wait must not begin.
      {"registering the handler",
       {.registration_failure = failure, .completion = Completion::manual},
       failure.code,
       true,
       1},
      {"taking the results", {.results_failure = failure}, failure.code, true, 0},
  };
  for (const Case& c : cases) {
    Waited waited(c.script);
    ASSERT_FALSE(waited.result) << c.what;
    EXPECT_EQ(waited.result.error().code, c.code) << c.what;
    EXPECT_EQ(waited.result.error().error_info.has_value(), c.information) << c.what;
    EXPECT_EQ(waited.system.record->events, c.events) << c.what;
    EXPECT_EQ(waited.system.pending_count(), 0u) << c.what;
    EXPECT_EQ(*waited.system.live, 0) << c.what;
  }
}

TEST(WaitTest, ManyWaitsAtOnceShareNothing) {
  FakeConsentSystem system;
  system.script = {.completion = Completion::manual};
  constexpr int kWaits = 8;
  std::vector<std::thread> waiters;
  // Sized beforehand, so each waiter writes to its own element and the vector does not move under
  // it.
  std::vector<Outcome<std::int32_t>> results(kWaits);
  for (int i = 0; i < kWaits; ++i) {
    // The script is complete before the first thread reads it: message a gives 0, b gives 1, up to
    // h with 7.
    system.script.value_for_message[std::u16string(1, static_cast<char16_t>(u'a' + i))] = i;
  }
  for (int i = 0; i < kWaits; ++i) {
    // i is captured by value; by reference, a waiter could read it after the loop has moved on.
    waiters.emplace_back([&, i] {
      auto operation = system.call(
          testing::Request{.road = testing::Request::Road::statics,
                           .message = std::u16string(1, static_cast<char16_t>(u'a' + i))});
      results[i] = wait_for_operation(system, **operation, kIidVerificationCompletedHandler);
    });
  }
  while (system.pending_count() < kWaits) std::this_thread::yield();
  // All eight are pending together, so each completion has to reach its own waiter; a shared
  // result would show as a wrong value below.
  EXPECT_EQ(system.complete_pending(), static_cast<std::size_t>(kWaits));
  for (auto& waiter : waiters) waiter.join();
  for (int i = 0; i < kWaits; ++i) {
    ASSERT_TRUE(results[i]);
    EXPECT_EQ(*results[i], i);
  }
  EXPECT_EQ(system.record->events, kWaits);
}

}  // namespace
}  // namespace vorlan::app_lock::consent

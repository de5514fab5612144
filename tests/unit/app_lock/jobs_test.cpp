// The two blocking jobs: the availability check and the verification, over the scripted verifier
// and over this build's own.

#include <gtest/gtest.h>

#include "app_lock/availability.h"
#include "app_lock/consent/linux_system.h"
#include "app_lock/verification.h"
#include "fake_consent.h"

namespace vorlan::app_lock {
namespace {

using consent::ErrorInfo;
using consent::Failure;
using consent::HResult;
using testing::Completion;
using testing::FakeConsentSystem;
using testing::Request;
using testing::Script;

constexpr HResult kNotRegistered = static_cast<HResult>(0x80040154);
constexpr HResult kCanceled = static_cast<HResult>(0x800704C7);

// The join makes the counts below dependable: a later_from_thread closure owns its operation, so
// *live could still be above 0 just after the job returns.
AppLockStatus check(FakeConsentSystem& system) {
  AppLockStatus status = check_hello_availability(system);
  system.join_threads();
  return status;
}

// Only value 0 makes the lock available. Values 1 to 4 have their own sentences, and any other
// value is printed as a signed number, as the two int32 limits show.
TEST(AvailabilityTest, EachAnswerMapsToItsStatus) {
  struct Case {
    std::int32_t value;
    bool available;
    std::string_view method;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {0, true, "windows-hello", std::nullopt},
      {1, false, "none",
       "This computer has no Windows Hello device (camera, fingerprint reader or PIN)."},
      {2, false, "none",
       "Windows Hello is not set up. Set it up in Settings \xE2\x80\xBA Accounts \xE2\x80\xBA "
       "Sign-in options."},
      {3, false, "none",
       "Windows Hello is turned off for this account by the organisation's policy."},
      {4, false, "none", "Windows Hello is busy with another app. Try again in a moment."},
      {5, false, "none", "Windows Hello answered with an unknown state (5)."},
      {-1, false, "none", "Windows Hello answered with an unknown state (-1)."},
      {INT32_MIN, false, "none", "Windows Hello answered with an unknown state (-2147483648)."},
      {INT32_MAX, false, "none", "Windows Hello answered with an unknown state (2147483647)."},
  };
  for (const Case& c : cases) {
    FakeConsentSystem system;
    // The operation completes on another thread after a delay, so each case passes through a real
    // wait instead of finding the answer ready.
    system.script = {.completion = Completion::later_from_thread, .value = c.value};
    const AppLockStatus status = check(system);
    EXPECT_EQ(status.available, c.available) << c.value;
    EXPECT_EQ(status.method, c.method) << c.value;
    EXPECT_EQ(status.reason, c.reason) << c.value;
    // One apartment join, the statics of the class, one question, the availability handler.
    EXPECT_EQ(system.record->joins, 1);
    EXPECT_EQ(system.record->class_names,
              std::vector<std::u16string>{u"Windows.Security.Credentials.UI.UserConsentVerifier"});
    EXPECT_EQ(system.record->activations,
              std::vector<consent::Guid>{consent::kIidUserConsentVerifierStatics});
    // ASSERT rather than EXPECT, because the next check indexes the first request.
    ASSERT_EQ(system.requests().size(), 1u);
    EXPECT_EQ(system.requests()[0].road, Request::Road::availability);
    EXPECT_EQ(system.record->handler_iids,
              std::vector<consent::Guid>{consent::kIidAvailabilityCompletedHandler});
    // The braces make a list with one element, 0: the status was read exactly once, with no
    // factory alive.
    EXPECT_EQ(system.record->factories_alive_at_status, std::vector<int>{0});
    EXPECT_EQ(*system.live, 0);
  }
}

// Every point at which asking can fail, with the failure's text; shared by both jobs.
struct FailurePoint {
  const char* what;
  Script script;
  std::string text;  // after "Windows Hello could not be asked: "
};

// Lists the points in the order a job reaches them, from activation to taking the results. Each
// Script breaks one step and leaves the earlier ones working.
std::vector<FailurePoint> failure_points() {
  // The trailing line break must be gone from the reported text: "Class not registered\r\n"
  // becomes "Class not registered (0x80040154)".
  const Failure described{kNotRegistered, ErrorInfo{.description = u"Class not registered\r\n"}};
  // Carries three texts to fix their precedence: the second restricted one is expected, not the
  // first and not the plain description. Its trailing blank is trimmed as well.
  const Failure restricted{
      static_cast<HResult>(0x80070005),
      ErrorInfo{.restricted = ErrorInfo::Restricted{u"Access is denied.", u"Not for this app. "},
                .description = u"plain"}};
  // With no error info and no system text for the code, the message is the code alone, 0x8000FFFF.
  const Failure bare{static_cast<HResult>(0x8000FFFF)};
  // Used where the failure brings no text of its own, so the job has to look one up by code.
  const std::map<HResult, std::u16string> system_texts{
      {0, u"The operation completed successfully.\r\n"},
      {static_cast<HResult>(0x80070008), u"Not enough memory resources.\r\n"},
      {static_cast<HResult>(0x80004003), u"Invalid pointer\r\n"}};
  // A null factory or operation is reported as code 0, with the system's text if there is one, and
  // a null IAsyncInfo as 0x80004003. Event error 8 becomes 0x80070008, that is 0x80070000 with 8
  // in the low bits, and its text is looked up under that full code. The event and registration
  // points use Completion::manual so that a handler registered by mistake would remain in the
  // pending list, where the callers look for it.
  return {
      {"activation fails", {.activation_failure = described}, "Class not registered (0x80040154)"},
      {"activation gives no factory",
       {.activation_gives_nothing = true, .messages = system_texts},
       "The operation completed successfully. (0x00000000)"},
      {"the call fails", {.call_failure = restricted}, "Not for this app. (0x80070005)"},
      {"the call gives no operation", {.call_gives_nothing = true}, "0x00000000"},
      {"asking for IAsyncInfo fails", {.info_failure = bare}, "0x8000FFFF"},
      {"no IAsyncInfo",
       {.info_gives_nothing = true, .messages = system_texts},
       "Invalid pointer (0x80004003)"},
      {"reading the status fails",
       {.status_failure = described},
       "Class not registered (0x80040154)"},
      {"creating the event fails",
       {.event_error = 8, .completion = Completion::manual, .messages = system_texts},
       "Not enough memory resources. (0x80070008)"},
      {"registering the handler fails",
       {.registration_failure = restricted, .completion = Completion::manual},
       "Not for this app. (0x80070005)"},
      {"the operation was canceled",
       {.results_failure =
            Failure{kCanceled,
                    ErrorInfo{.description = u"The operation was canceled by the user. "}},
        .final_status = consent::AsyncStatus::canceled},
       "The operation was canceled by the user. (0x800704C7)"},
      {"taking the results fails after a wait",
       {.results_failure = bare, .completion = Completion::later_from_thread},
       "0x8000FFFF"},
  };
}

TEST(AvailabilityTest, EveryFailureIsAStatusWithItsText) {
  for (const FailurePoint& point : failure_points()) {
    // A fresh system for each point, so counters and pending completions start from zero.
    FakeConsentSystem system;
    system.script = point.script;
    const AppLockStatus status = check(system);
    EXPECT_FALSE(status.available) << point.what;
    EXPECT_EQ(status.method, "none") << point.what;
    EXPECT_EQ(status.reason, "Windows Hello could not be asked: " + point.text) << point.what;
    EXPECT_EQ(system.pending_count(), 0u) << point.what;  // nothing was left waiting
    // Early exits have to release what they already hold, such as the operation when the event
    // cannot be created.
    EXPECT_EQ(*system.live, 0) << point.what;
  }
}

// Runs the same job over the Linux system: the outcome is the ordinary "no device" status, not the
// "could not be asked" text of a failure.
TEST(AvailabilityTest, ThisBuildHasNoDevice) {
  auto system = consent::make_linux_consent_system();
  const AppLockStatus status = check_hello_availability(*system);
  EXPECT_FALSE(status.available);
  EXPECT_EQ(status.method, "none");
  EXPECT_EQ(status.reason,
            "This computer has no Windows Hello device (camera, fingerprint reader or PIN).");
}

// Joins for the same reason as check(). An empty window leads to the statics road and a handle to
// the interop road.
std::expected<bool, std::string> verify(FakeConsentSystem& system,
                                        std::optional<consent::WindowHandle> window,
                                        std::string prompt = "Unlock VORLAN") {
  auto verified = request_hello_verification(system, window, std::move(prompt));
  system.join_threads();
  return verified;
}

// Every other answer is a plain false and not an error, even for values without a meaning of their
// own such as -1. The handler finishes on another thread before the registration returns, so the
// job has to cope with a signal that comes before its wait.
TEST(VerificationTest, OnlyVerifiedIsTrue) {
  for (const std::int32_t value : {0, 1, 2, 3, 4, 5, 6, 7, -1}) {
    FakeConsentSystem system;
    system.script = {.completion = Completion::during_registration, .value = value};
    const auto verified = verify(system, std::nullopt);
    ASSERT_TRUE(verified) << value;
    EXPECT_EQ(*verified, value == 0) << value;
    EXPECT_EQ(*system.live, 0);
  }
}

TEST(VerificationTest, WithAWindowOnlyTheInteropRoadIsTaken) {
  FakeConsentSystem system;
  system.script = {.completion = Completion::after_status};
  // The fake only logs the handle, so no real window is needed. The script leaves value at 0,
  // hence the expected true.
  const auto verified = verify(system, 0x5A5A'0001);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(*verified);
  EXPECT_EQ(system.record->joins, 1);
  // Comparing the whole list also proves that the statics factory was not activated besides.
  EXPECT_EQ(system.record->activations,
            std::vector<consent::Guid>{consent::kIidUserConsentVerifierInterop});
  const auto requests = system.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].road, Request::Road::window);
  EXPECT_EQ(requests[0].window, 0x5A5A'0001u);
  EXPECT_EQ(requests[0].message, u"Unlock VORLAN");
  EXPECT_EQ(requests[0].operation_iid, consent::kIidVerificationOperation);
  EXPECT_EQ(system.record->handler_iids,
            std::vector<consent::Guid>{consent::kIidVerificationCompletedHandler});
  // The interop factory was released before the wait began.
  EXPECT_EQ(system.record->factories_alive_at_status, std::vector<int>{0});
}

// Value 6 is an answer other than verified, so the job succeeds and gives false.
TEST(VerificationTest, WithoutAWindowOnlyTheStaticsRoadIsTaken) {
  FakeConsentSystem system;
  system.script = {.completion = Completion::later_from_thread, .value = 6};
  const auto verified = verify(system, std::nullopt);
  ASSERT_TRUE(verified);
  EXPECT_FALSE(*verified);
  EXPECT_EQ(system.record->activations,
            std::vector<consent::Guid>{consent::kIidUserConsentVerifierStatics});
  ASSERT_EQ(system.requests().size(), 1u);
  EXPECT_EQ(system.requests()[0].road, Request::Road::statics);
  EXPECT_EQ(system.record->factories_alive_at_status, std::vector<int>{0});
}

// A window is given and its factory is refused. The job must report that failure; falling back to
// the statics would prompt without the window. The Failure has no text, so only the code appears.
TEST(VerificationTest, ARefusedInteropFactoryIsNotFollowedByTheStatics) {
  FakeConsentSystem system;
  system.script = {.activation_failure = Failure{kNotRegistered}};
  const auto verified = verify(system, 7);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "Windows Hello could not be asked: 0x80040154");
  // One activation and no request: the job stopped at the refusal.
  EXPECT_EQ(system.record->activations.size(), 1u);
  EXPECT_TRUE(system.requests().empty());
}

TEST(VerificationTest, EveryCharacterOfThePromptReachesTheVerifier) {
  FakeConsentSystem system;
  // The explicit length is needed because a plain C string would end at the zero. It counts bytes:
  // 4 for "a", zero, "b" and the blank, 4 for the emoji and 3 for U+203A, 11 in all.
  const auto verified = verify(system, std::nullopt, std::string("a\0b \U0001F600\u203A", 11));
  ASSERT_TRUE(verified);
  ASSERT_EQ(system.requests().size(), 1u);
  // The same text in UTF-16 has 7 units: 4, then a surrogate pair, then 1.
  EXPECT_EQ(system.requests()[0].message, std::u16string(u"a\0b \U0001F600\u203A", 7));
}

TEST(VerificationTest, EveryFailureOnEitherRoadIsItsText) {
  // The empty optional takes the statics road and 9 the interop road; both must give the same
  // texts.
  for (const std::optional<consent::WindowHandle> window :
       {std::optional<consent::WindowHandle>{}, std::optional<consent::WindowHandle>{9}}) {
    for (const FailurePoint& point : failure_points()) {
      FakeConsentSystem system;
      system.script = point.script;
      const auto verified = verify(system, window);
      ASSERT_FALSE(verified) << point.what;
      EXPECT_EQ(verified.error(), "Windows Hello could not be asked: " + point.text) << point.what;
      EXPECT_EQ(system.pending_count(), 0u) << point.what;
      EXPECT_EQ(*system.live, 0) << point.what;
    }
  }
}

TEST(VerificationTest, ThisBuildAnswersFalseWithoutAsking) {
  auto system = consent::make_linux_consent_system();
  // Comparing the whole result with false also fails on an error, so this checks that the job
  // succeeded and said no.
  EXPECT_EQ(request_hello_verification(*system, std::nullopt, "Unlock VORLAN"), false);
  EXPECT_EQ(request_hello_verification(*system, 1, "Unlock VORLAN"), false);
}

}  // namespace
}  // namespace vorlan::app_lock

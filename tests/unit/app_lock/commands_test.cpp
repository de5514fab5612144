// The two commands as tasks: command calls made on the web-view core's fakes, answered through a
// run time of the test's own and the scripted verifier.

#include "app_lock/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "app_lock/app_lock.h"
#include "fake_consent.h"
#include "json/writer.h"
#include "panic/panic_hook.h"
#include "runtime/task_id.h"
#include "webview/backend_handle.h"
#include "webview/bridge/args.h"
#include "webview/bridge/caller.h"
#include "webview/builder.h"
#include "webview/fakes.h"

namespace vorlan::app_lock {
namespace {

using testing::Completion;
using testing::FakeConsentSystem;
using testing::Request;
using webview::CommandReply;
using webview::ReplyKind;
using webview::testing::FakeBackend;

constexpr std::uintptr_t kHwnd = 0xC0FFEE;

// A backend whose windows have Win32 handles, as on Windows.
class Win32Backend : public FakeBackend {
 public:
  using FakeBackend::FakeBackend;
  std::expected<std::unique_ptr<webview::BackendWindow>, std::string> create_window(
      webview::WindowSpec spec) override {
    // The base call runs first, so its failure reaches the caller unchanged. On success its window
    // is dropped and replaced by one whose handle is of the win32 kind.
    auto made = FakeBackend::create_window(std::move(spec));
    if (!made) return made;
    return std::make_unique<Win32Window>();
  }

 private:
  struct Win32Window : webview::BackendWindow {
    webview::NativeWindowHandle native_handle() const override {
      return {webview::NativeHandleKind::win32, kHwnd};
    }
  };
};

// The replies of one call, whichever thread sends them.
struct Answers {
  std::mutex mutex;
  std::vector<CommandReply> got;

  // The sink holds its own shared_ptr, so a late reply still has somewhere to go after the test
  // has let go of its pointer.
  static webview::ReplySink sink(const std::shared_ptr<Answers>& answers) {
    return [answers](CommandReply reply) {
      std::lock_guard lock(answers->mutex);
      answers->got.push_back(std::move(reply));
    };
  }
  // Takes the lock itself, so a test that holds mutex must release it before calling this:
  // std::mutex can't be locked twice by one thread.
  std::size_t count() {
    std::lock_guard lock(mutex);
    return got.size();
  }
};

// Each test gets a run time, an app with a window labelled main, and a scripted verifier. The
// test's own thread plays the main thread: work posted there waits until serve_until() runs it, so
// a test decides when a task gets its window's handle.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void TearDown() override {
    // runtime_ is empty if a restart failed after a test had reset it, and a test may already have
    // shut it down. The verifier's threads are joined after the run time has ended and before
    // system_ is destroyed.
    if (runtime_) runtime_->shutdown();
    system_->join_threads();
  }

  // A test that needs other options shuts down and resets runtime_, then calls this again to
  // replace the run time, the app and the window. The ASSERTs leave this function alone: a failure
  // under SetUp() also skips the test body, but one in a call made by a body does not stop that
  // body.
  void start(runtime::RuntimeOptions options = {.worker_threads = 2}, bool win32 = false) {
    auto started = runtime::Runtime::start(options);
    ASSERT_TRUE(started) << started.error();
    runtime_.emplace(std::move(*started));

    webview::AppContext context;
    context.configuration.product_name = "VORLAN";
    context.configuration.app_identifier = "dev.vorlan.test";
    context.page_provider = std::make_unique<webview::testing::MapAssets>();
    std::unique_ptr<webview::Backend> backend;
    if (win32) {
      backend = std::make_unique<Win32Backend>(backend_);
    } else {
      backend = std::make_unique<FakeBackend>(backend_);
    }
    auto built = webview::Builder().build(std::move(context), std::move(backend));
    ASSERT_TRUE(built) << built.error();
    app_.emplace(std::move(*built));
    auto window = app_->handle().create_window(webview::WindowConfig{.label = "main"});
    ASSERT_TRUE(window) << window.error();
    window_ = *window;
  }

  AppLockServices services() { return {.runtime = &*runtime_, .system = system_}; }

  // Without a webview argument the call comes from the first webview of main; tests of the
  // caller's check pass their own.
  webview::CommandCall call(std::string name, webview::Payload payload,
                            const std::shared_ptr<Answers>& answers,
                            std::shared_ptr<webview::Webview> webview = nullptr) {
    return webview::CommandCall{.name = std::move(name),
                                .payload = std::move(payload),
                                .webview = webview ? webview : window_->webviews().front(),
                                .reply = webview::ReplyChannel(Answers::sink(answers))};
  }

  std::shared_ptr<Answers> status(webview::Payload payload = webview::JsonPayload{"{}"}) {
    auto answers = std::make_shared<Answers>();
    start_app_lock_status(call("app_lock_status", std::move(payload), answers), services());
    return answers;
  }

  std::shared_ptr<Answers> authenticate(std::string payload) {
    auto answers = std::make_shared<Answers>();
    start_app_lock_authenticate(
        call("app_lock_authenticate", webview::JsonPayload{std::move(payload)}, answers),
        services());
    return answers;
  }

  // Serves the main thread's posted requests until `done` holds (10 s at most).
  template <class Done>
  bool serve_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Sleeps just when nothing was waiting, so a chain of posted requests is worked off without
      // a pause between them.
      if (webview::testing::run_posted(*backend_) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }

  // The call's one reply: waits for it, then ends the run time so that nothing more can come.
  CommandReply only_reply(const std::shared_ptr<Answers>& answers) {
    // EXPECT, because ASSERT needs a function that returns void. With no reply the code goes on
    // and hands back an empty released reply, so the caller's checks fail without reading from an
    // empty vector.
    EXPECT_TRUE(serve_until([&] { return answers->count() > 0; })) << "no reply";
    runtime_->shutdown();
    system_->join_threads();
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(answers->got.size(), 1u);
    return answers->got.empty() ? CommandReply{ReplyKind::released, ""} : answers->got.front();
  }

  // A rejection's body is a JSON string, so the outer quotation marks belong to the value: the
  // message no becomes the four characters "no".
  static std::string rejection(std::string_view message) {
    std::string value;
    json::append_string(value, message);
    return value;
  }

  // Members are destroyed in reverse order, so the run time goes first, before the verifier,
  // window, app and backend state that its tasks use.
  std::shared_ptr<FakeBackend::Shared> backend_ = std::make_shared<FakeBackend::Shared>();
  std::optional<webview::App> app_;
  std::shared_ptr<webview::Window> window_;
  std::shared_ptr<FakeConsentSystem> system_ = std::make_shared<FakeConsentSystem>();
  std::optional<runtime::Runtime> runtime_;
};

// ---------------------------------------------------------------------------------------------
// app_lock_status

TEST_F(CommandsTest, StatusRepliesWithTheAnswerAndIgnoresThePayload) {
  // An empty object, one with fields named like the answer's, text that is not JSON, and raw
  // bytes: all four must get the same reply.
  const std::vector<webview::Payload> payloads = {
      webview::JsonPayload{"{}"}, webview::JsonPayload{R"({"reason":3,"available":false})"},
      webview::JsonPayload{"not json"}, webview::RawPayload{{1, 2, 3}}};
  std::vector<std::shared_ptr<Answers>> answers;
  for (const auto& payload : payloads) answers.push_back(status(payload));
  for (const auto& answer : answers) {
    ASSERT_TRUE(serve_until([&] { return answer->count() > 0; }));
  }
  for (const auto& answer : answers) {
    const CommandReply reply = answer->got.at(0);
    EXPECT_EQ(reply.kind, ReplyKind::success);
    EXPECT_EQ(reply.json, R"({"available":true,"method":"windows-hello","reason":null})");
    EXPECT_EQ(reply.json.size(), 57u);
  }
  EXPECT_EQ(system_->requests().size(), payloads.size());  // each call its own job
}

TEST_F(CommandsTest, StatusReasonsAreSentAsUtf8WithTheWritersEscapes) {
  struct Case {
    const char* what;
    testing::Script script;
    std::string json;
  };
  const std::u16string long_text(300, u'w');
  const Case cases[] = {
      {"U+203A as its own bytes",
       {.value = 2},
       "{\"available\":false,\"method\":\"none\",\"reason\":\"Windows Hello is not set up. Set it "
       "up in Settings \xE2\x80\xBA Accounts \xE2\x80\xBA Sign-in options.\"}"},
      {"quotation mark, reverse solidus, line break, tab and a control",
       {.activation_failure =
            consent::Failure{1, consent::ErrorInfo{.description = u"say \"no\" \\ \n\t\x01 x"}}},
       R"j({"available":false,"method":"none","reason":"Windows Hello could not be asked: say \"no\" \\ \n\t\u0001 x (0x00000001)"})j"},
      {"longer than the 128 bytes first set aside",
       {.activation_failure = consent::Failure{1, consent::ErrorInfo{.description = long_text}}},
       R"({"available":false,"method":"none","reason":"Windows Hello could not be asked: )" +
           std::string(300, 'w') + R"j( (0x00000001)"})j"},
  };
  for (const Case& c : cases) {
    // The job reads the script on another thread. Waiting for the answer in each round keeps the
    // next assignment from meeting a job that still reads it.
    system_->script = c.script;
    const auto answers = status();
    ASSERT_TRUE(serve_until([&] { return answers->count() > 0; })) << c.what;
    EXPECT_EQ(answers->got.at(0).kind, ReplyKind::success) << c.what;
    EXPECT_EQ(answers->got.at(0).json, c.json) << c.what;
  }
}

// Installs a hook that counts the panics it sees, with the thread each ran on.
class CountingHook {
 public:
  // The hook points to this object, so the object must outlive the jobs that may panic. It runs on
  // the thread that panics, hence the lock.
  CountingHook() {
    set_panic_hook([this](const PanicInfo&) {
      std::lock_guard lock(mutex_);
      threads_.push_back(std::this_thread::get_id());
    });
  }
  ~CountingHook() { (void)take_panic_hook(); }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread::id> threads_;
};

TEST_F(CommandsTest, AStatusJobThatPanicsIsAStatusNotARejection) {
  CountingHook hook;
  system_->script = {.results_panic = "no \"answer\"\n"};
  // Asking for an id uses one up: if before is 7, the command's task gets 8 and its job 9, which
  // is before + 2. Ask before making the call, with no other task started in between.
  const runtime::TaskId before = runtime::next_task_id();
  const CommandReply reply = only_reply(status());
  // The task took the next number, its job the one after.
  std::string expected = R"({"available":false,"method":"none","reason":)";
  // The message is escaped twice: the panic text already shows its quotation marks and line break
  // as \" and \n, and append_string() then escapes those marks and reverse solidi again for JSON.
  json::append_string(expected, "The check could not run: task " + std::to_string(before + 2) +
                                    " panicked with message \"no \\\"answer\\\"\\n\"");
  expected += '}';
  EXPECT_EQ(reply.kind, ReplyKind::success);
  EXPECT_EQ(reply.json, expected);
  const auto threads = hook.threads();
  ASSERT_EQ(threads.size(), 1u);  // the crash report hook ran, on the job's thread
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST_F(CommandsTest, AStatusJobThePoolRefusesIsAnsweredAtOnce) {
  runtime_->shutdown();
  runtime_.reset();
  // 2^46 bytes is 64 TiB of stack for one blocking thread, which the system won't give. The worker
  // must still start, since start() asserts it.
  start({.worker_threads = 1, .blocking_stack_size = std::size_t{1} << 46});
  const CommandReply reply = only_reply(status());
  EXPECT_EQ(reply.kind, ReplyKind::success);
  // The system's wording varies, so just the fixed beginning is compared here, and below the end:
  // the parenthesis after the error number, the quotation mark and the brace.
  EXPECT_TRUE(reply.json.starts_with(
      R"({"available":false,"method":"none","reason":"The check could not run: no thread could be started for the blocking job: )"))
      << reply.json;
  EXPECT_TRUE(reply.json.ends_with(")\"}")) << reply.json;  // the system's text, "(os error N)"
  EXPECT_TRUE(system_->requests().empty());
}

TEST_F(CommandsTest, AStatusTaskDiscardedWhileItsJobRunsSendsNothing) {
  system_->script = {.completion = Completion::manual};
  const auto answers = status();
  ASSERT_TRUE(serve_until([&] { return system_->pending_count() == 1; }));
  // Returns although the job is still blocked: the waiting task is discarded, the job is not
  // waited for. The task's reply channel goes unanswered, which the sink sees as one released
  // reply.
  runtime_->shutdown();
  EXPECT_EQ(system_->complete_pending(), 1u);  // the job runs to its end; nobody takes its answer
  system_->join_threads();
  std::lock_guard lock(answers->mutex);
  ASSERT_EQ(answers->got.size(), 1u);
  EXPECT_EQ(answers->got[0].kind, ReplyKind::released);  // the page gets nothing
}

TEST_F(CommandsTest, ThisBuildsStatusSaysThereIsNoDevice) {
  auto answers = std::make_shared<Answers>();
  // This form takes the call alone, so the fixture's run time and verifier have no part in it. The
  // default script would have answered that Windows Hello is available.
  app_lock_status(call("app_lock_status", webview::JsonPayload{"{}"}, answers));
  ASSERT_TRUE(serve_until([&] { return answers->count() > 0; }));
  EXPECT_EQ(answers->got.at(0).json,
            R"({"available":false,"method":"none","reason":"This computer has no Windows Hello )"
            R"(device (camera, fingerprint reader or PIN)."})");
}

// ---------------------------------------------------------------------------------------------
// app_lock_authenticate

TEST_F(CommandsTest, AuthenticateAnswersWhetherTheUserWasVerified) {
  system_->script.value_for_message = {{u"Open the report", 0}, {u"Unlock VORLAN", 6}};
  // Space, U+00A0, tab and line break all count as blanks: runs become one space and the ends are
  // cut, leaving the scripted key Open the report.
  const auto verified = authenticate(R"({"reason":" \u00a0Open\t the\n report ","extra":1})");
  const auto canceled = authenticate(R"({"reason":""})");
  ASSERT_TRUE(serve_until([&] { return verified->count() > 0 && canceled->count() > 0; }));
  EXPECT_EQ(verified->got.at(0).kind, ReplyKind::success);
  EXPECT_EQ(verified->got.at(0).json, "true");
  EXPECT_EQ(canceled->got.at(0).kind, ReplyKind::success);
  EXPECT_EQ(canceled->got.at(0).json, "false");
  // A GTK window has no Win32 handle: both prompts went without a parent.
  for (const Request& request : system_->requests()) {
    EXPECT_EQ(request.road, Request::Road::statics);
  }
}

TEST_F(CommandsTest, AWin32HandleTakesThePromptOverTheWindow) {
  // SetUp() has built the app on a plain fake backend, so it is built again. The run time goes
  // first, as its tasks may still use the app.
  runtime_->shutdown();
  runtime_.reset();
  app_.reset();
  start({.worker_threads = 2}, /*win32=*/true);
  system_->script.completion = Completion::later_from_thread;
  const CommandReply reply = only_reply(authenticate(R"({"reason":"Unlock"})"));
  EXPECT_EQ(reply.json, "true");
  const auto requests = system_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].road, Request::Road::window);
  EXPECT_EQ(requests[0].window, kHwnd);
  EXPECT_EQ(requests[0].message, u"Unlock");
}

TEST_F(CommandsTest, AWindowClosedBeforeItsHandleIsServedStillGetsThePrompt) {
  runtime_->shutdown();
  runtime_.reset();
  app_.reset();
  start({.worker_threads = 2}, /*win32=*/true);
  const auto answers = authenticate(R"({"reason":"Unlock"})");
  // The worker has asked the main thread for the handle and waits. The window must go after that
  // request and before only_reply() serves it; the lookup then finds no window and the prompt goes
  // without a parent.
  ASSERT_TRUE(serve_until([&] { return webview::testing::posted_count(*backend_) > 0; }));
  webview::BackendHandle(app_->handle()).window_destroyed("main");
  const CommandReply reply = only_reply(answers);
  EXPECT_EQ(reply.json, "true");
  const auto requests = system_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].road, Request::Road::statics);  // no parent window
}

TEST_F(CommandsTest, AWindowThatDoesNotQualifyIsRejectedBeforeTheReason) {
  // Two ways not to qualify: stray names a window that holds no webviews, and orphan has no
  // window, its weak pointer being empty.
  auto no_webviews = std::make_shared<webview::Window>("main", nullptr);
  auto stray = std::make_shared<webview::Webview>("main", no_webviews, nullptr);
  auto orphan =
      std::make_shared<webview::Webview>("main", std::weak_ptr<webview::Window>(), nullptr);
  for (const auto& webview : {stray, orphan}) {
    // The second payload has no reason, yet must get the same window error, which shows that the
    // window is checked before the arguments.
    for (const char* payload : {R"({"reason":"Unlock"})", "{}"}) {
      auto answers = std::make_shared<Answers>();
      auto made = call("app_lock_authenticate", webview::JsonPayload{payload}, answers, webview);
      // The expected text comes from the check itself, so its wording isn't fixed here. It must be
      // read before made is moved from.
      const std::string expected = rejection(webview::calling_webview_window(made).error());
      start_app_lock_authenticate(std::move(made), services());
      ASSERT_TRUE(serve_until([&] { return answers->count() > 0; }));
      EXPECT_EQ(answers->got.at(0).kind, ReplyKind::rejection);
      EXPECT_EQ(answers->got.at(0).json, expected);
    }
  }
  EXPECT_TRUE(system_->requests().empty());
  EXPECT_EQ(system_->record->joins, 0);
}

TEST_F(CommandsTest, AMissingOrWronglyTypedReasonIsTheShellsRejection) {
  // Absent, null, a number, an array, JSON that is not an object, and raw bytes. An empty string
  // is not among them: it gets the default message.
  const std::vector<webview::Payload> payloads = {webview::JsonPayload{"{}"},
                                                  webview::JsonPayload{R"({"reason":null})"},
                                                  webview::JsonPayload{R"({"reason":3})"},
                                                  webview::JsonPayload{R"({"reason":["a"]})"},
                                                  webview::JsonPayload{R"(["reason"])"},
                                                  webview::RawPayload{{'h', 'i'}}};
  for (const auto& payload : payloads) {
    auto answers = std::make_shared<Answers>();
    auto made = call("app_lock_authenticate", payload, answers);
    const auto refused = webview::read_text_arg(made, "reason");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("app_lock_authenticate"), std::string::npos);
    EXPECT_NE(refused.error().find("reason"), std::string::npos);
    start_app_lock_authenticate(std::move(made), services());
    ASSERT_TRUE(serve_until([&] { return answers->count() > 0; }));
    EXPECT_EQ(answers->got.at(0).kind, ReplyKind::rejection);
    EXPECT_EQ(answers->got.at(0).json, rejection(refused.error()));
  }
  EXPECT_TRUE(system_->requests().empty());
}

TEST_F(CommandsTest, AVerifierThatCannotBeAskedIsARejection) {
  // The manual operation stays open after its registration fails, so a job that waited all the
  // same would leave only_reply() without a reply for its full 10 s.
  system_->script = {
      .registration_failure =
          consent::Failure{static_cast<consent::HResult>(0x80070005),
                           consent::ErrorInfo{.description = u"Access is denied.\r\n"}},
      .completion = Completion::manual};
  const CommandReply reply = only_reply(authenticate(R"({"reason":"Unlock"})"));
  EXPECT_EQ(reply.kind, ReplyKind::rejection);
  // The trailing \r\n is cut before the code is added. A status call would carry this text as its
  // reason and succeed; here it is the rejection itself, distinct from false.
  EXPECT_EQ(reply.json,
            rejection("Windows Hello could not be asked: Access is denied. (0x80070005)"));
}

TEST_F(CommandsTest, APromptJobThatPanicsIsARejection) {
  CountingHook hook;
  system_->script = {.results_panic = "the verifier broke"};
  // Numbered as in the status test: this id, then the task's, then the job's.
  const runtime::TaskId before = runtime::next_task_id();
  const CommandReply reply = only_reply(authenticate(R"({"reason":"Unlock"})"));
  EXPECT_EQ(reply.kind, ReplyKind::rejection);
  EXPECT_EQ(reply.json, rejection("The prompt could not run: task " + std::to_string(before + 2) +
                                  " panicked with message \"the verifier broke\""));
  EXPECT_EQ(hook.threads().size(), 1u);
}

TEST_F(CommandsTest, APromptJobThePoolRefusesIsRejectedAtOnce) {
  runtime_->shutdown();
  runtime_.reset();
  start({.worker_threads = 1, .blocking_stack_size = std::size_t{1} << 46});
  const CommandReply reply = only_reply(authenticate(R"({"reason":"Unlock"})"));
  EXPECT_EQ(reply.kind, ReplyKind::rejection);
  EXPECT_TRUE(reply.json.starts_with(
      "\"The prompt could not run: no thread could be started for the blocking job: "))
      << reply.json;
  EXPECT_TRUE(system_->requests().empty());
}

TEST_F(CommandsTest, APromptJobHandedOverWhileTheRunTimeShutsDownIsCancelled) {
  const runtime::TaskId before = runtime::next_task_id();
  const auto answers = authenticate(R"({"reason":"Unlock"})");
  // The task's worker now waits for the window's handle; the run time begins to shut down, which
  // waits for that worker.
  ASSERT_TRUE(serve_until([&] { return webview::testing::posted_count(*backend_) > 0; }));
  // Shutdown needs a thread of its own: it waits for the worker, the worker waits for the handle,
  // and this thread must serve that handle. Called here, it would block for good.
  std::thread shutting_down([this] { runtime_->shutdown(); });
  while (!runtime_->shutting_down()) std::this_thread::yield();
  // Served once shutting_down() is true, so the task gets its handle and then hands its job to a
  // pool that is closing. The job has taken its number but is cancelled without asking the
  // verifier.
  ASSERT_TRUE(serve_until([&] { return answers->count() > 0; }));
  shutting_down.join();
  std::lock_guard lock(answers->mutex);
  ASSERT_EQ(answers->got.size(), 1u);
  EXPECT_EQ(answers->got[0].kind, ReplyKind::rejection);
  EXPECT_EQ(answers->got[0].json, rejection("The prompt could not run: task " +
                                            std::to_string(before + 2) + " was cancelled"));
  EXPECT_TRUE(system_->requests().empty());
}

TEST_F(CommandsTest, TwoCallsAtOnceAreEachAnsweredFromTheirOwnJob) {
  // 0 gives true and 5 gives false, so answers that reached the wrong call would show as swapped
  // values.
  system_->script = {.completion = Completion::manual,
                     .value_for_message = {{u"first", 0}, {u"second", 5}}};
  const auto first = authenticate(R"({"reason":"first"})");
  const auto second = authenticate(R"({"reason":"second"})");
  // Both jobs wait at the same time; neither call is answered before they complete.
  ASSERT_TRUE(serve_until([&] { return system_->pending_count() == 2; }));
  EXPECT_EQ(first->count() + second->count(), 0u);
  EXPECT_EQ(system_->complete_pending(), 2u);
  ASSERT_TRUE(serve_until([&] { return first->count() > 0 && second->count() > 0; }));
  // After shutdown no task can send, so the counts are final and got can be read without the lock.
  runtime_->shutdown();
  ASSERT_EQ(first->count(), 1u);
  ASSERT_EQ(second->count(), 1u);
  EXPECT_EQ(first->got[0].json, "true");
  EXPECT_EQ(second->got[0].json, "false");
}

TEST_F(CommandsTest, AnAuthenticateTaskDiscardedWhileThePromptIsOpenSendsNothing) {
  system_->script = {.completion = Completion::manual};
  const auto answers = authenticate(R"({"reason":"Unlock"})");
  ASSERT_TRUE(serve_until([&] { return system_->pending_count() == 1; }));
  runtime_->shutdown();
  {
    // Locked in a block of its own because count() below takes the same mutex.
    std::lock_guard lock(answers->mutex);
    ASSERT_EQ(answers->got.size(), 1u);
    EXPECT_EQ(answers->got[0].kind, ReplyKind::released);
  }
  // The prompt is still open; its answer, when it comes, is dropped with everything it held.
  EXPECT_EQ(system_->complete_pending(), 1u);
  // The job's thread releases what it holds some time after the completion, so the test waits for
  // the count of live objects to reach 0 instead of checking at once.
  EXPECT_TRUE(serve_until([&] { return *system_->live == 0; }));
  EXPECT_EQ(answers->count(), 1u);
}

TEST_F(CommandsTest, ThisBuildsAuthenticateAnswersFalse) {
  auto answers = std::make_shared<Answers>();
  // Made without the fixture's services. A user who was not verified is a plain false in a success
  // reply, not a rejection.
  app_lock_authenticate(
      call("app_lock_authenticate", webview::JsonPayload{R"({"reason":"Unlock"})"}, answers));
  ASSERT_TRUE(serve_until([&] { return answers->count() > 0; }));
  EXPECT_EQ(answers->got.at(0).kind, ReplyKind::success);
  EXPECT_EQ(answers->got.at(0).json, "false");
}

}  // namespace
}  // namespace vorlan::app_lock

// The application as a whole without a display: building, the setup hook, windows, plugins and the
// road of a bridge request to its one reply.

#include "webview/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "panic/panic.h"
#include "runtime/runtime.h"
#include "webview/backend_handle.h"
#include "webview/bridge/args.h"
#include "webview/bridge/caller.h"
#include "webview/bridge/frame.h"
#include "webview/bridge/init_script.h"
#include "webview/builder.h"
#include "webview/protocol.h"

namespace vorlan::webview {
namespace {

using testing::FakeBackend;
using testing::LoopLeft;
using testing::MapAssets;
using testing::run_posted;

// The rules of a small application: "echo" for window "main" on the own pages; "plugin:kit|ping"
// through the kit plugin's manifest once a capability grants it.
AccessRules test_rules() {
  AccessRules rules;
  rules.has_app_manifest = true;
  rules.allowed_grants["echo"].push_back(CommandGrant{LocalOrigin{}, {"main"}, {}, std::nullopt});
  rules.allowed_grants["explode"].push_back(
      CommandGrant{LocalOrigin{}, {"main"}, {}, std::nullopt});
  rules.allowed_grants["later"].push_back(CommandGrant{LocalOrigin{}, {"main"}, {}, std::nullopt});
  // No handler takes "unknown", yet it is granted, so a call passes the access check and shows the
  // "not found" answer instead of a refusal.
  rules.allowed_grants["unknown"].push_back(
      CommandGrant{LocalOrigin{}, {"main"}, {}, std::nullopt});
  PermissionManifest kit;
  // The permission also covers "missing", which KitPlugin does not handle; that makes a granted
  // but unhandled plugin command testable. Listing the permission here allows nothing until a
  // capability names "kit:allow-ping".
  kit.permissions["allow-ping"] =
      PermissionEntry{.identifier = "allow-ping", .allow_commands = {"ping", "missing"}};
  rules.permission_manifests["kit"] = kit;
  rules.permission_manifests[std::string(kAppManifestKey)] = PermissionManifest{};
  return rules;
}

// Makes a fresh context on each call, because building moves it away together with the page
// provider it owns. Tests rely on its values: the product name is the default window title, and
// the frozen prototype adds the first start-up script.
AppContext test_context() {
  AppContext context;
  context.configuration.product_name = "VORLAN";
  context.configuration.app_identifier = "dev.vorlan.test";
  context.configuration.freeze_object_prototype = true;
  auto assets = std::make_unique<MapAssets>();
  assets->pages["/index.html"] = "<p>launcher</p>";
  context.page_provider = std::move(assets);
  context.access_rules = test_rules();
  return context;
}

// A plugin with one command, "ping", and one page script. Constructed with true, it fails to
// initialize, which lets tests look at a registration that does not succeed.
class KitPlugin : public Plugin {
 public:
  explicit KitPlugin(bool fail = false) : fail_(fail) {}
  std::string_view name() const override { return "kit"; }
  std::expected<void, std::string> initialize(const AppHandle&) override {
    if (fail_) return std::unexpected(std::string("kit cannot start"));
    return {};
  }
  std::string page_script() const override { return "window.kit = 1;"; }
  // The call is taken by value, so returning false destroys it without a reply from the plugin.
  // The caller then sees the command reported as not found.
  bool handle_command(CommandCall call) override {
    if (call.name != "ping") return false;
    call.reply.resolve("\"pong\"");
    return true;
  }

 private:
  bool fail_;
};

// Records each reply and the thread that delivered it, in order of arrival, so that got[i] and
// threads[i] belong together.
struct Replies {
  std::vector<CommandReply> got;
  std::vector<std::thread::id> threads;
  ReplySink sink() {
    // The sink keeps a pointer to this object, which must therefore neither move nor be destroyed
    // while a call can still reply.
    return [this](CommandReply reply) {
      got.push_back(std::move(reply));
      threads.push_back(std::this_thread::get_id());
    };
  }
};

// Builds a new application on a fake backend for each test. The tests keep a share of the
// backend's state, so they can inspect created windows and run posted work by hand, playing the
// main thread's event loop.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { build(); }

  void build(AppContext context = test_context()) {
    Builder builder;
    builder.manage<std::string>("managed text");
    builder.command_handler([this](CommandCall call) { return handle(std::move(call)); });
    // The key has to be copied before the builder is moved from; request() later puts it into each
    // call.
    key_ = std::string(builder.invoke_key().text());
    auto built =
        std::move(builder).build(std::move(context), std::make_unique<FakeBackend>(backend_));
    // ASSERT ends build() early on failure, which leaves app_ empty and the error in the test's
    // output.
    ASSERT_TRUE(built) << built.error();
    app_.emplace(std::move(*built));
  }

  // Serves as the application's command handler. The counter rises before the name is looked at,
  // so handled_ counts each call that got past the access checks, handled or not, and zero proves
  // that a refusal came earlier.
  bool handle(CommandCall call) {
    ++handled_;
    if (call.name == "echo") {
      auto text = read_text_arg(call, "text");
      if (!text) {
        call.reply.reject_message(text.error());
      } else {
        // The quotes are added by hand and nothing is escaped, so the texts that tests send must
        // be valid inside a JSON string as they stand.
        call.reply.resolve("\"" + *text + "\"");
      }
      return true;
    }
    // The panic unwinds while this function still owns the call; destroying the call is what
    // produces its one reply.
    if (call.name == "explode") panic("the command body failed");
    if (call.name == "later") {
      // Keeping the call leaves its reply open after the handler returns, so a test can answer it
      // later, from another thread, or drop it.
      later_ = std::move(call);
      return true;
    }
    return false;  // releases the call
  }

  // The label "main" is the one that the grants in test_rules() name. It can be used again after
  // the first window has been destroyed, but not before.
  std::shared_ptr<Window> main_window() {
    auto window = app_->handle().create_window(WindowConfig{.label = "main"});
    EXPECT_TRUE(window) << window.error();
    return *window;
  }

  // Makes a call that passes the head checks: a POST with the right key, from the application's
  // own page and the window's first web view. Tests then spoil one field at a time. The key_path
  // goes unchanged into both url and path, so it may be percent-encoded.
  IpcRequest request(const std::shared_ptr<Window>& window, std::string key_path,
                     std::string body = "{}") {
    return IpcRequest{.method = "POST",
                      .url = "ipc://localhost/" + key_path,
                      .path = "/" + key_path,
                      .invoke_key = key_,
                      .origin = std::string(kPageOrigin),
                      .content_type = std::string(kJsonContentType),
                      .body = std::vector<std::uint8_t>(body.begin(), body.end()),
                      .webview = window->webviews().front()};
  }

  // Shared with each FakeBackend the tests create, so the state stays readable after the backend
  // itself has moved into an application.
  std::shared_ptr<FakeBackend::Shared> backend_ = std::make_shared<FakeBackend::Shared>();
  std::optional<App> app_;
  std::string key_;
  int handled_ = 0;
  // Declared last and so destroyed first: a call still parked here is released while the
  // application and the backend's state exist.
  std::optional<CommandCall> later_;
};

TEST_F(AppTest, BuildingNeedsAPageProvider) {
  AppContext context = test_context();
  context.page_provider.reset();
  auto built = Builder().build(std::move(context), std::make_unique<FakeBackend>(backend_));
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("page provider"), std::string::npos);
}

TEST_F(AppTest, BuildingRefusesAStaticGrantThatDoesNotCompile) {
  AppContext context = test_context();
  // The bracket is never closed, so the window pattern cannot compile. The error must appear when
  // building, not at the first call that would need the grant, and must quote the pattern.
  context.access_rules.allowed_grants["echo"].front().window_patterns = {"ma[in"};
  auto built = Builder().build(std::move(context), std::make_unique<FakeBackend>(backend_));
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("ma[in"), std::string::npos) << built.error();
}

TEST_F(AppTest, EachBuilderHasItsOwnInvocationKey) {
  const Builder first;
  const Builder second;
  EXPECT_EQ(first.invoke_key().text().size(), 32u);
  EXPECT_NE(first.invoke_key().text(), second.invoke_key().text());
  // The comparison covers the full key: an empty text fails, and so does the right key with one
  // more character.
  EXPECT_TRUE(first.invoke_key().matches(first.invoke_key().text()));
  EXPECT_FALSE(first.invoke_key().matches(second.invoke_key().text()));
  EXPECT_FALSE(first.invoke_key().matches(""));
  EXPECT_FALSE(first.invoke_key().matches(std::string(first.invoke_key().text()) + "0"));
}

TEST_F(AppTest, ManagedStateIsReachedThroughTheHandle) {
  const AppHandle app = app_->handle();
  EXPECT_EQ(app.state<std::string>(), "managed text");
  EXPECT_EQ(app.try_state<int>(), nullptr);
  // The two lookups differ for a type that was never managed: try_state gives null, while state
  // panics.
  EXPECT_THROW(app.state<int>(), Panic);
}

TEST_F(AppTest, RunPreparesTheAssetsThenRunsTheSetupHookOnce) {
  Builder builder;
  int setups = 0;
  // Preparation must already have happened when the hook runs, hence the check inside it: a hook
  // that ran first would see 0 instead of 1.
  builder.setup([&](const AppHandle& app) -> std::expected<void, std::string> {
    ++setups;
    EXPECT_EQ(static_cast<const MapAssets&>(app.asset_provider()).prepared, 1);
    return {};
  });
  auto built = std::move(builder).build(test_context(), std::make_unique<FakeBackend>(backend_));
  ASSERT_TRUE(built);
  // The fake backend leaves its loop by throwing LoopLeft, which brings control back to the test;
  // run() gives up the application, so it is called on an rvalue.
  EXPECT_THROW(std::move(*built).run(), LoopLeft);
  EXPECT_EQ(setups, 1);
}

TEST_F(AppTest, AFailedSetupHookPanicsNamingTheError) {
  Builder builder;
  builder.setup([](const AppHandle&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no main window"));
  });
  auto built = std::move(builder).build(test_context(), std::make_unique<FakeBackend>(backend_));
  ASSERT_TRUE(built);
  // A try block is used instead of EXPECT_THROW because the message is checked too: it must join
  // the fixed prefix with the text the hook returned.
  try {
    std::move(*built).run();
    FAIL() << "run returned";
  } catch (const Panic& panic) {
    EXPECT_EQ(panic_message(panic.info()), "the setup hook failed: no main window");
  }
}

TEST_F(AppTest, AWindowGetsItsSettingsAndStartUpScripts) {
  // Registered before the window is created, because a web view takes its scripts at creation;
  // otherwise the third script below would be absent.
  ASSERT_TRUE(app_->handle().register_plugin(std::make_unique<KitPlugin>()));
  auto window = app_->handle().create_window(WindowConfig{
      .label = "main",
      .url = AppPage{"index.html"},
      .title = "VORLAN",
      .inner_size = {1440, 900},
      .min_inner_size = LogicalSize{360, 560},
  });
  ASSERT_TRUE(window) << window.error();
  ASSERT_EQ(backend_->windows.size(), 1u);
  const WindowSpec& spec = backend_->windows.front();
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.url, "vorlan://localhost/index.html");
  EXPECT_EQ(spec.inner_size.width, 1440);
  ASSERT_TRUE(spec.min_inner_size);
  EXPECT_EQ(spec.min_inner_size->height, 560);
  // The order matters as well as the number: the prototype is frozen before the bridge script
  // runs, and plugin scripts come last, when the bridge script has already run.
  ASSERT_EQ(spec.init_scripts.size(), 3u);
  EXPECT_EQ(spec.init_scripts[0], "Object.freeze(Object.prototype);");
  EXPECT_EQ(spec.init_scripts[1], bridge_script(key_));
  EXPECT_EQ(spec.init_scripts[2], "window.kit = 1;");
  EXPECT_EQ(spec.webview, (*window)->webviews().front());
  EXPECT_EQ(spec.webview->label(), "main");
  EXPECT_EQ(spec.webview->window(), *window);
  EXPECT_EQ(app_->handle().get_window("main"), *window);
}

TEST_F(AppTest, APluginScriptReachesOnlyWebViewsCreatedAfterItStarted) {
  main_window();
  ASSERT_TRUE(app_->handle().register_plugin(std::make_unique<KitPlugin>()));
  ASSERT_TRUE(app_->handle().create_window(WindowConfig{.label = "second"}));
  // The first window has the freeze and bridge scripts, 2 in all. The second also has the
  // plugin's, which makes 3; the earlier window is not changed afterwards.
  EXPECT_EQ(backend_->windows[0].init_scripts.size(), 2u);
  EXPECT_EQ(backend_->windows[1].init_scripts.size(), 3u);
  EXPECT_EQ(backend_->windows[1].title, "VORLAN");  // the product name by default
}

TEST_F(AppTest, WindowCreationRefusals) {
  main_window();
  // The backend is told to fail for this label, which is itself valid. The other three are refused
  // for being taken, empty or containing a space.
  backend_->fail_window = "broken";
  for (const char* label : {"main", "", "has space", "broken"}) {
    auto window = app_->handle().create_window(WindowConfig{.label = label});
    EXPECT_FALSE(window) << label;
  }
  // A label whose window the backend could not create must not stay registered.
  EXPECT_EQ(app_->handle().get_window("broken"), nullptr);
  // Creation away from the main thread is refused even though the label is free and valid. Joining
  // at once keeps the captured references valid.
  std::thread([&] {
    EXPECT_FALSE(app_->handle().create_window(WindowConfig{.label = "elsewhere"}));
  }).join();
}

TEST_F(AppTest, PluginRegistrationRefusals) {
  // A failed start returns the plugin's own error unchanged and leaves the name free, so the next
  // registration of "kit" succeeds; the one after that is a duplicate.
  auto failed = app_->handle().register_plugin(std::make_unique<KitPlugin>(true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "kit cannot start");
  ASSERT_TRUE(app_->handle().register_plugin(std::make_unique<KitPlugin>()));
  EXPECT_FALSE(app_->handle().register_plugin(std::make_unique<KitPlugin>()));
}

TEST_F(AppTest, ACallWithItsGrantReachesTheHandlerAndIsAnsweredOnce) {
  auto window = main_window();
  Replies replies;
  BackendHandle(app_->handle())
      .handle_ipc(request(window, "echo", R"({"text":"hi"})"), replies.sink());
  // No posted work is run first: a call answered inside the handler on the main thread has its
  // reply by the time handle_ipc returns.
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, ReplyKind::success);
  EXPECT_EQ(replies.got[0].json, "\"hi\"");
}

TEST_F(AppTest, AnArgumentRejectionIsAJsonString) {
  auto window = main_window();
  Replies replies;
  BackendHandle(app_->handle())
      .handle_ipc(request(window, "echo", R"({"text":3})"), replies.sink());
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, ReplyKind::rejection);
  // The error text is sent as JSON, so the expected value has quotes around the message. The
  // argument 3 is valid JSON but a number, which read_text_arg does not convert.
  EXPECT_EQ(replies.got[0].json,
            R"("command echo could not read its argument text: a text was expected")");
}

TEST_F(AppTest, RefusalsNeverReachTheHandler) {
  auto window = main_window();
  // The label begins with "main" but is longer, which shows that the grant's pattern has to match
  // the whole label.
  auto second = app_->handle().create_window(WindowConfig{.label = "main2"});
  ASSERT_TRUE(second);

  IpcRequest wrong_key = request(window, "echo");
  wrong_key.invoke_key = "0123";
  IpcRequest no_key = request(window, "echo");
  no_key.invoke_key.clear();
  IpcRequest remote = request(window, "echo");
  remote.origin = "https://app.example";
  IpcRequest opaque = request(window, "echo");
  opaque.origin = "null";
  IpcRequest other_window = request(*second, "echo");
  IpcRequest no_grant = request(window, "server_url");

  // A missing key and a wrong key share one message, so the reply does not tell the caller which
  // of them it was.
  const std::string bad_key = R"("the call was refused: its invocation key is missing or wrong")";
  // The table points at the requests because handle_ipc consumes them; each request may appear in
  // it once.
  const std::pair<IpcRequest*, std::string> cases[] = {
      {&wrong_key, bad_key},
      {&no_key, bad_key},
      {&remote,
       R"("command echo is not allowed for window \"main\" and web view \"main\" on origin )"
       R"(https://app.example")"},
      {&opaque,
       R"("command echo is not allowed for window \"main\" and web view \"main\" on origin null")"},
      {&other_window,
       R"("command echo is not allowed for window \"main2\" and web view \"main2\" on origin )"
       R"(vorlan://localhost")"},
      {&no_grant,
       R"("command server_url is not allowed for window \"main\" and web view \"main\" on )"
       R"(origin vorlan://localhost")"},
  };
  for (const auto& [refused, message] : cases) {
    Replies replies;
    BackendHandle(app_->handle()).handle_ipc(std::move(*refused), replies.sink());
    ASSERT_EQ(replies.got.size(), 1u);
    EXPECT_EQ(replies.got[0].kind, ReplyKind::rejection);
    EXPECT_EQ(replies.got[0].json, message);
  }
  // Checked after the whole table: not one of the six refusals was decided by the handler.
  EXPECT_EQ(handled_, 0);
}

// What needs no body is decided before the backend reads it: only a POST to ipc://localhost/ with
// the key, from a known web view, gets that far.
TEST_F(AppTest, TheHeadOfACallIsCheckedBeforeItsBody) {
  auto window = main_window();
  struct Case {
    std::string what;
    std::function<void(IpcRequest&)> change;
    std::string message;  // empty: the body may be read
  };
  const std::string not_post = "only a POST request is a call";
  const std::string not_here = "calls go to ipc://localhost/";
  const std::vector<Case> cases = {
      {"a call", [](IpcRequest&) {}, ""},
      {"GET", [](IpcRequest& r) { r.method = "GET"; }, not_post},
      {"PUT", [](IpcRequest& r) { r.method = "PUT"; }, not_post},
      {"lower-case post", [](IpcRequest& r) { r.method = "post"; }, not_post},
      {"another host", [](IpcRequest& r) { r.url = "ipc://otherhost/echo"; }, not_here},
      {"a longer host", [](IpcRequest& r) { r.url = "ipc://localhost.example/echo"; }, not_here},
      {"a port", [](IpcRequest& r) { r.url = "ipc://localhost:80/echo"; }, not_here},
      {"user information", [](IpcRequest& r) { r.url = "ipc://a@localhost/echo"; }, not_here},
      {"no path", [](IpcRequest& r) { r.url = "ipc://localhost"; }, not_here},
      {"another scheme", [](IpcRequest& r) { r.url = "vorlan://localhost/echo"; }, not_here},
      {"no key", [](IpcRequest& r) { r.invoke_key.clear(); },
       "its invocation key is missing or wrong"},
      {"no web view", [](IpcRequest& r) { r.webview = nullptr; },
       "it comes from no known web view"},
      // The method is checked first: a keyless GET learns nothing about the key.
      {"keyless GET",
       [](IpcRequest& r) {
         r.method = "GET";
         r.invoke_key.clear();
       },
       not_post},
  };
  for (const Case& one : cases) {
    IpcRequest head = request(window, "echo");
    one.change(head);
    // The head is inspected without being consumed, so the same request can go through handle_ipc
    // below.
    const auto refused = BackendHandle(app_->handle()).refuse_ipc_head(head);
    if (one.message.empty()) {
      EXPECT_FALSE(refused) << one.what;
      continue;
    }
    ASSERT_TRUE(refused) << one.what;
    EXPECT_EQ(refused->kind, ReplyKind::rejection);
    EXPECT_EQ(refused->json, "\"the call was refused: " + one.message + "\"") << one.what;
    Replies replies;
    // The full path must give the same refusal as the early check, so a backend that skips the
    // early check gets no different answer.
    BackendHandle(app_->handle()).handle_ipc(std::move(head), replies.sink());
    ASSERT_EQ(replies.got.size(), 1u) << one.what;
    EXPECT_EQ(replies.got[0].json, refused->json) << one.what;
  }
  EXPECT_EQ(handled_, 0);
  EXPECT_EQ(ipc_body_too_large(),
            "\"the call was refused: its arguments are larger than 256 MiB\"");
}

TEST_F(AppTest, AnUnhandledCommandIsRejectedAsNotFound) {
  auto window = main_window();
  Replies replies;
  BackendHandle(app_->handle()).handle_ipc(request(window, "unknown"), replies.sink());
  // The handler was asked and returned false. That turns the release of the call into a "not
  // found" rejection, whereas a call dropped after the handler returned true is reported as
  // released.
  EXPECT_EQ(handled_, 1);
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, ReplyKind::rejection);
  EXPECT_EQ(replies.got[0].json, "\"command unknown not found\"");
}

TEST_F(AppTest, AReplyFromAnotherThreadReachesTheMainThreadExactlyOnce) {
  auto window = main_window();
  Replies replies;
  BackendHandle(app_->handle()).handle_ipc(request(window, "later"), replies.sink());
  ASSERT_TRUE(later_);
  EXPECT_TRUE(replies.got.empty());

  // Moving the call into the closure makes the worker its owner. The first resolve uses up the
  // channel, so the next two attempts, and the destruction of the call, add nothing.
  std::thread worker([call = std::move(*later_)]() mutable {
    call.reply.resolve("42");
    call.reply.resolve("43");  // a used channel does nothing
    call.reply.reject_message("late");
  });
  later_.reset();
  worker.join();
  EXPECT_TRUE(replies.got.empty());  // not yet on the main thread
  // Three attempts to reply must have posted one piece of work; a count above 1 would mean that a
  // used channel still posts.
  EXPECT_EQ(run_posted(*backend_), 1);
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, ReplyKind::success);
  EXPECT_EQ(replies.got[0].json, "42");
  // The sink runs on the thread that runs the posted work, here the test's own, and not on the
  // worker that resolved the call.
  EXPECT_EQ(replies.threads[0], std::this_thread::get_id());
}

TEST_F(AppTest, ACallReleasedAfterItWasHandledReportsARelease) {
  auto window = main_window();
  Replies replies;
  BackendHandle(app_->handle()).handle_ipc(request(window, "later"), replies.sink());
  // The thread's body is empty; it exists to own the call and destroy it away from the main
  // thread, which posts the release.
  std::thread([call = std::move(*later_)]() mutable {}).join();
  later_.reset();
  run_posted(*backend_);
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, ReplyKind::released);
}

TEST_F(AppTest, ARepliesPostedAfterTheLoopEndedAreDropped) {
  auto window = main_window();
  Replies replies;
  BackendHandle(app_->handle()).handle_ipc(request(window, "later"), replies.sink());
  // Set before the worker starts, so the reply meets a loop that has already ended. It is dropped
  // at posting and the sink is never called.
  backend_->loop_ended = true;
  std::thread([call = std::move(*later_)]() mutable { call.reply.resolve("1"); }).join();
  later_.reset();
  EXPECT_EQ(run_posted(*backend_), 0);
  EXPECT_TRUE(replies.got.empty());
}

TEST_F(AppTest, ManyRepliesFromManyThreadsEachArriveOnce) {
  auto window = main_window();
  constexpr int kCalls = 64;
  // Sized in advance because each sink points at its own element; growing the vector later would
  // move the elements away from those pointers.
  std::vector<Replies> replies(kCalls);
  std::vector<CommandCall> calls;
  for (int i = 0; i < kCalls; ++i) {
    BackendHandle(app_->handle()).handle_ipc(request(window, "later"), replies[i].sink());
    calls.push_back(std::move(*later_));
    later_.reset();
  }
  std::vector<std::thread> workers;
  for (int i = 0; i < kCalls; ++i) {
    // The vector of calls is complete before the first worker starts, so the reference stays
    // valid, and each worker touches its own element alone.
    workers.emplace_back([&calls, i] { calls[i].reply.resolve(std::to_string(i)); });
  }
  for (auto& worker : workers) worker.join();
  run_posted(*backend_);
  for (int i = 0; i < kCalls; ++i) {
    // The workers may post in any order, so the check goes by sink: call 7 must deliver "7" to
    // replies[7], exactly once.
    ASSERT_EQ(replies[i].got.size(), 1u) << i;
    EXPECT_EQ(replies[i].got[0].json, std::to_string(i));
  }
}

TEST_F(AppTest, APanicInAHandlerGoesOnAndItsCallIsStillRepliedOnce) {
  auto window = main_window();
  Replies replies;
  // Two things are checked at once: the panic passes through handle_ipc to its caller, and
  // unwinding destroys the call, which replies on this same thread without posted work.
  EXPECT_THROW(BackendHandle(app_->handle()).handle_ipc(request(window, "explode"), replies.sink()),
               Panic);
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, ReplyKind::released);
}

TEST_F(AppTest, PluginCommandsGoToTheirPluginUnderItsGrant) {
  auto window = main_window();
  ASSERT_TRUE(app_->handle().register_plugin(std::make_unique<KitPlugin>()));

  Replies before;
  // The path is percent-encoded: "%3A" is a colon and "%7C" a bar, so the command is
  // plugin:kit|ping, as the refusal message shows. The unencoded form used further down is
  // accepted too.
  BackendHandle(app_->handle()).handle_ipc(request(window, "plugin%3Akit%7Cping"), before.sink());
  ASSERT_EQ(before.got.size(), 1u);
  EXPECT_EQ(before.got[0].kind, ReplyKind::rejection);  // no grant yet
  EXPECT_EQ(before.got[0].json,
            R"("command plugin:kit|ping is not allowed for window \"main\" and web view )"
            R"(\"main\" on origin vorlan://localhost")");

  // Adding the capability at run time takes effect for the next call, with no new window or
  // registration. It ties window "main" to the permission that test_rules() declared for the kit
  // plugin.
  Capability capability{.identifier = "kit-access", .windows = {"main"}};
  capability.permissions.push_back(PermissionId::parse("kit:allow-ping").value());
  ASSERT_TRUE(app_->handle().authority().add_capability(capability));

  Replies after;
  BackendHandle(app_->handle()).handle_ipc(request(window, "plugin%3Akit%7Cping"), after.sink());
  ASSERT_EQ(after.got.size(), 1u);
  EXPECT_EQ(after.got[0].kind, ReplyKind::success);
  EXPECT_EQ(after.got[0].json, "\"pong\"");

  // The permission lists "missing", so access is granted; it is the plugin that returns false, and
  // the answer is "not found" instead of "not allowed".
  Replies missing;
  BackendHandle(app_->handle()).handle_ipc(request(window, "plugin:kit|missing"), missing.sink());
  ASSERT_EQ(missing.got.size(), 1u);
  EXPECT_EQ(missing.got[0].json, "\"command plugin:kit|missing not found\"");
  EXPECT_EQ(handled_, 0);  // plugin calls never reach the application's handler
}

TEST_F(AppTest, APluginThatDidNotStartAnswersNotFound) {
  auto window = main_window();
  // The capability below is still accepted, since the manifest comes from the access rules and not
  // from a running plugin. The call therefore passes the access check and fails at finding the
  // plugin.
  ASSERT_FALSE(app_->handle().register_plugin(std::make_unique<KitPlugin>(true)));
  Capability capability{.identifier = "kit-access", .windows = {"main"}};
  capability.permissions.push_back(PermissionId::parse("kit:allow-ping").value());
  ASSERT_TRUE(app_->handle().authority().add_capability(capability));
  Replies replies;
  BackendHandle(app_->handle()).handle_ipc(request(window, "plugin:kit|ping"), replies.sink());
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, ReplyKind::rejection);
  EXPECT_EQ(replies.got[0].json, R"("command plugin:kit|ping not found")");
}

TEST_F(AppTest, RawBytesArriveAsRawPayload) {
  auto window = main_window();
  // The body parameter is built from a C string, which ends at the first zero byte, so the test
  // bytes are chosen non-zero.
  IpcRequest raw = request(window, "later", "\x01\x02");
  raw.content_type = std::string(kRawContentType);
  Replies replies;
  BackendHandle(app_->handle()).handle_ipc(std::move(raw), replies.sink());
  ASSERT_TRUE(later_);
  // The content type decides which payload the call holds; get_if gives null for another kind. The
  // pointer refers into later_ and is invalid once that is reset.
  const auto* bytes = std::get_if<RawPayload>(&later_->payload);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->bytes, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(later_->webview->label(), "main");
  EXPECT_EQ(later_->webview->app().get_window("main"), window);
  later_.reset();  // released before `replies` goes
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, ReplyKind::released);
}

TEST_F(AppTest, AFramedCallReachesTheHandlerAndAMalformedOneIsRefused) {
  auto window = main_window();
  // The arguments hold null for "photo", and the path list names that same member for the single
  // binary part, whose size is 3 bytes.
  const std::string json = R"([{"text":"hi","photo":null},[["photo"]]])";
  const std::size_t sizes[] = {3};
  // A frame is the head, then the JSON text, then the parts. The head carries the lengths of both,
  // so the sizes must agree with the bytes that follow.
  std::string body = frame_head(json.size(), sizes) + json + "\x01\x02\x03";
  IpcRequest framed = request(window, "echo", body);
  framed.content_type = std::string(kFramedContentType);
  // One byte more than the head announces is enough to refuse the call before the handler sees it.
  IpcRequest broken = request(window, "echo", body + "!");
  broken.content_type = framed.content_type;
  IpcRequest as_json = request(window, "echo", body);  // the same bytes, not marked as a frame

  Replies replies;
  BackendHandle(app_->handle()).handle_ipc(std::move(framed), replies.sink());
  BackendHandle(app_->handle()).handle_ipc(std::move(broken), replies.sink());
  BackendHandle(app_->handle()).handle_ipc(std::move(as_json), replies.sink());
  ASSERT_EQ(replies.got.size(), 3u);
  EXPECT_EQ(replies.got[0].json, "\"hi\"");
  EXPECT_EQ(replies.got[1].kind, ReplyKind::rejection);
  EXPECT_EQ(replies.got[1].json,
            "\"the call was refused: its framed body is malformed: bytes are left over after its "
            "last part\"");
  EXPECT_EQ(replies.got[2].kind, ReplyKind::rejection);
  EXPECT_EQ(replies.got[2].json,
            "\"command echo could not read its argument text: the arguments are not a JSON object "
            "(expected an object at line 1 column 1)\"");
  // The well-formed frame and the body marked as JSON both reached the handler, the second failing
  // when its argument was read. The malformed frame did not, so the count is 2 and not 3.
  EXPECT_EQ(handled_, 2);
}

TEST_F(AppTest, TheCallingWindowQualifiesWhenItsWebViewBearsItsLabel) {
  auto window = main_window();
  Replies replies;
  BackendHandle(app_->handle()).handle_ipc(request(window, "later"), replies.sink());
  ASSERT_TRUE(later_);
  auto calling = calling_webview_window(*later_);
  ASSERT_TRUE(calling) << calling.error();
  EXPECT_EQ(*calling, window);

  // A web view that no window holds any more does not qualify.
  CommandCall orphan;
  orphan.name = "app_lock_authenticate";
  // The empty weak pointer stands for a window that has gone: the web view still bears the label
  // "main", but the label alone does not qualify.
  orphan.webview = std::make_shared<Webview>("main", std::weak_ptr<Window>(), nullptr);
  auto refused = calling_webview_window(orphan);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("app_lock_authenticate"), std::string::npos);
  // A call without any web view is refused in the same way and must not be dereferenced.
  EXPECT_FALSE(calling_webview_window(CommandCall{}));
  later_.reset();
}

TEST_F(AppTest, NativeHandleIsServedOnTheMainThread) {
  auto window = main_window();
  auto here = window->native_handle();
  ASSERT_TRUE(here);
  EXPECT_EQ(here->kind, NativeHandleKind::gtk);

  // A default std::expected already holds a value, so the comparison with the main thread's handle
  // is what proves that the worker got its answer.
  std::expected<NativeWindowHandle, std::string> from_worker;
  // Off the main thread the request is posted and the worker blocks for the answer. The loop below
  // keeps running posted work until it has run some, since the worker may not have posted yet.
  std::thread worker([&] { from_worker = window->native_handle(); });
  while (run_posted(*backend_) == 0) std::this_thread::yield();
  worker.join();
  ASSERT_TRUE(from_worker);
  EXPECT_EQ(from_worker->value, here->value);
}

TEST_F(AppTest, NativeHandleOfAGoneWindowOrAfterTheLoopFails) {
  auto window = main_window();
  // Starts out holding a value, so ASSERT_FALSE passes only if the worker stored an error.
  std::expected<NativeWindowHandle, std::string> gone;
  std::thread worker([&] { gone = window->native_handle(); });
  while (testing::posted_count(*backend_) == 0) std::this_thread::yield();
  // The order is the point: the request is already posted when the window goes, so it runs
  // afterwards and has to find the window missing. This also frees the label.
  BackendHandle(app_->handle()).window_destroyed("main");
  run_posted(*backend_);
  worker.join();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "the window is gone");
  EXPECT_EQ(app_->handle().get_window("main"), nullptr);

  auto again = main_window();  // the label is free again
  {
    std::lock_guard lock(backend_->mutex);
    backend_->loop_ended = true;
  }
  std::expected<NativeWindowHandle, std::string> ended;
  // Here the loop has ended before the request is made, so the worker is refused without waiting
  // and nobody has to run posted work.
  std::thread([&] { ended = again->native_handle(); }).join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "the event loop has ended");
}

// The parameters are taken by value because the coroutine keeps them in its frame and may run
// after the spawning statement has finished. The call inside blocks the worker instead of
// suspending the task.
runtime::Task ask_native_handle(std::shared_ptr<Window> window,
                                std::promise<std::expected<NativeWindowHandle, std::string>> got) {
  got.set_value(window->native_handle());
  co_return;
}

// A task waits on its worker for the main thread's answer while the main thread shuts the run
// time down instead of answering: the wait ends with a refusal, and shutdown returns. Should it
// not, a watchdog answers the request late, so the test fails instead of hanging.
TEST_F(AppTest, NativeHandleRequestOfAWorkerEndsWhenItsRunTimeShutsDown) {
  auto window = main_window();
  // With a single worker, the blocked task occupies the whole pool, so shutdown has to end that
  // wait before it can join the thread.
  auto runtime = runtime::Runtime::start({.worker_threads = 1});
  ASSERT_TRUE(runtime) << runtime.error();
  std::promise<std::expected<NativeWindowHandle, std::string>> answer;
  auto got = answer.get_future();
  runtime->spawn(ask_native_handle(window, std::move(answer)));
  while (testing::posted_count(*backend_) == 0) std::this_thread::yield();

  std::atomic<bool> shut_down = false;
  std::atomic<bool> rescued = false;
  std::thread watchdog([&] {
    // Waits at most 2000 times 10 ms, about 20 seconds, and leaves early once shutdown has
    // returned.
    for (int waited = 0; waited < 2000 && !shut_down; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!shut_down) {
      // Set before the posted work runs, so a shutdown that needed this help is reported even
      // though it then returns.
      rescued = true;
      run_posted(*backend_);
    }
  });
  runtime->shutdown();
  shut_down = true;
  watchdog.join();
  EXPECT_FALSE(rescued) << "shutdown waited for the worker that waited for it";
  // The answer must be there already; without this check, get() could block the test for ever.
  ASSERT_EQ(got.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto handle = got.get();
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), "the run time is shutting down");
  EXPECT_EQ(run_posted(*backend_), 1) << "the late request runs and answers no one";
}

// The loop's end destroys the requests it never ran; their waiters learn that the loop ended.
TEST_F(AppTest, NativeHandleRequestDroppedUnrunByTheLoopFails) {
  auto window = main_window();
  std::expected<NativeWindowHandle, std::string> dropped;
  std::thread worker([&] { dropped = window->native_handle(); });
  while (testing::posted_count(*backend_) == 0) std::this_thread::yield();
  {
    // Declared before the lock and so destroyed after it: the dropped requests wake their waiter
    // when the mutex is free again.
    std::deque<std::function<void()>> unrun;
    std::lock_guard lock(backend_->mutex);
    backend_->loop_ended = true;
    // Swapping empties the queue without running anything, so the worker's wait ends through the
    // destruction of its request and not through an answer.
    unrun.swap(backend_->posted);
  }
  worker.join();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), "the event loop has ended");
}

}  // namespace
}  // namespace vorlan::webview

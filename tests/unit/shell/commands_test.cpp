// The commands the shell answers itself: server_url, native_capabilities, report_probe, and the
// shell's side of queue_get, queue_stats and queue_location.

#include "shell/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "shell/loaded_plugins.h"
#include "shell/server_url.h"
#include "shell_fixture.h"
#include "support/child_process.h"

namespace vorlan::shell {
namespace {

using testing::ScratchDataHome;
using testing::TestApp;

// The start of every expected reply, up to and including a comma. Replies are compared as exact
// text, so the order of members and the absence of spaces matter too.
constexpr std::string_view kBase =
    R"({"platform":"linux","durable_queue":true,"queue_get":true,"queue_stats":true,)"
    R"("file_picker":false,)";

TEST(NativeCapabilities, TheReplyForPluginFlags) {
  webview::Builder builder;
  builder.manage<LoadedPlugins>();
  TestApp app;
  app.build(std::move(builder));
  // A reference to the application's own state, not a copy: flags written through it are the ones
  // native_capabilities reads.
  auto& loaded = app.handle().state<LoadedPlugins>();

  // Flags in the order notification, dialog, fs, barcode scanner, biometric; then the reply's
  // members after `file_picker`. Saving a file needs both the dialog and the fs plugin.
  const std::pair<PluginFlags, std::string_view> rows[] = {
      {{false, false, false, false, false},
       R"("notifications":false,"save_file":false,"barcode_scanner":false,"biometric":false)"},
      {{true, false, false, false, false},
       R"("notifications":true,"save_file":false,"barcode_scanner":false,"biometric":false)"},
      {{false, true, false, false, false},
       R"("notifications":false,"save_file":false,"barcode_scanner":false,"biometric":false)"},
      {{false, false, true, false, false},
       R"("notifications":false,"save_file":false,"barcode_scanner":false,"biometric":false)"},
      {{false, true, true, false, false},
       R"("notifications":false,"save_file":true,"barcode_scanner":false,"biometric":false)"},
      {{true, true, false, false, false},
       R"("notifications":true,"save_file":false,"barcode_scanner":false,"biometric":false)"},
      {{false, false, false, true, false},
       R"("notifications":false,"save_file":false,"barcode_scanner":true,"biometric":false)"},
      {{false, false, false, false, true},
       R"("notifications":false,"save_file":false,"barcode_scanner":false,"biometric":true)"},
      {{true, true, true, true, true},
       R"("notifications":true,"save_file":true,"barcode_scanner":true,"biometric":true)"},
  };
  for (const auto& [flags, members] : rows) {
    // The guard is a temporary, so the lock is released at the end of this statement, before
    // native_capabilities looks at the state.
    loaded.lock().flags() = flags;
    EXPECT_EQ(native_capabilities_json(native_capabilities(app.handle())),
              std::string(kBase) + std::string(members) + R"(,"app_lock":true})")
        << members;
  }
}

const std::string kAllFalse = std::string(kBase) +
                              R"("notifications":false,"save_file":false,)"
                              R"("barcode_scanner":false,"biometric":false,"app_lock":true})";

// Reaches the same all-false reply in two ways: a state whose lock was poisoned, and an
// application that never got a LoadedPlugins.
TEST(NativeCapabilities, PoisonedOrMissingStateCountsAsNoPlugins) {
  webview::Builder builder;
  builder.manage<LoadedPlugins>();
  TestApp app;
  app.build(std::move(builder));
  auto& loaded = app.handle().state<LoadedPlugins>();
  loaded.lock().flags() = PluginFlags{true, true, true, true, true};
  // Shows first that the flags do reach the reply, so that the all-false reply further down must
  // come from the poisoning.
  EXPECT_NE(native_capabilities_json(native_capabilities(app.handle())), kAllFalse);

  // A holder that fails half-way through leaves the mutex marked.
  EXPECT_THROW(
      {
        auto guard = loaded.lock();
        guard.flags().dialog_plugin = false;
        throw std::runtime_error("a writer failed while holding the lock");
      },
      std::runtime_error);
  // A poisoned lock can still be taken; the guard only reports it. The failed writer cleared just
  // the dialog flag, so notifications, barcode scanner and biometric would still read true if the
  // reply used the flags as they stand.
  EXPECT_TRUE(loaded.lock().poisoned());
  EXPECT_EQ(native_capabilities_json(native_capabilities(app.handle())), kAllFalse);

  TestApp without_state;
  without_state.build(webview::Builder{});
  EXPECT_EQ(native_capabilities_json(native_capabilities(without_state.handle())), kAllFalse);
}

TEST(LoadedPlugins, AGuardLeftNormallyDoesNotPoison) {
  LoadedPlugins loaded;
  {
    // The inner scope ends this guard before the next lock() on the same object.
    auto guard = loaded.lock();
    EXPECT_FALSE(guard.poisoned());
    guard.flags().fs_plugin = true;
  }
  // A guard taken while an exception unwinds, and released before it ends, does not poison either.
  try {
    // Its destructor runs while the thrown 1 unwinds the stack, so an exception is already in
    // flight both when the guard is taken and when it is released. Poisoning must therefore depend
    // on an exception that began during the guard's life, not merely on one being in flight.
    struct Unwinder {
      LoadedPlugins& loaded;
      ~Unwinder() { auto guard = loaded.lock(); }
    } unwinder{loaded};
    throw 1;
  } catch (int) {
  }
  auto guard = loaded.lock();
  EXPECT_FALSE(guard.poisoned());
  EXPECT_TRUE(guard.flags().fs_plugin);
}

// The result of check_server_url is stored whether it accepted or refused the text. An accepted
// address comes back as a JSON string, here with scheme and host in lower case and a slash added;
// a refusal comes back as the error, with the given text unchanged.
TEST(ServerUrlCommand, AcceptedTextOrTheRefusalEveryTime) {
  {
    webview::Builder builder;
    builder.manage<ServerUrl>(make_server_url(check_server_url("HTTP://LocalHost:5173")));
    TestApp app;
    app.build(std::move(builder));
    EXPECT_EQ(server_url(app.handle()), R"("http://localhost:5173/")");
  }
  webview::Builder builder;
  builder.manage<ServerUrl>(make_server_url(check_server_url("http://\"evil\".example")));
  TestApp app;
  app.build(std::move(builder));
  // Asked twice because reading the refusal must not use it up.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(server_url(app.handle()).error(),
              "VORLAN_URL must be https unless it is this machine: http://\"evil\".example");
  }
}

// The key and value match with no space or exactly one after the colon, at any depth and even
// inside text that is not valid JSON. A space before the colon, two after it, or other letter case
// does not match.
TEST(ProbeVerdict, PlainSearchForTheExactText) {
  const std::pair<std::string_view, bool> rows[] = {
      {R"({"__verdict":"VIABLE"})", true},
      {R"({"__verdict": "VIABLE"})", true},
      {R"({"a":{"b":[{"__verdict":"VIABLE","x":1}]}})", true},
      {R"("text around "__verdict":"VIABLE" inside")", true},
      {R"({"__verdict" : "VIABLE"})", false},
      {R"({"__verdict":"viable"})", false},
      {R"({"__verdict":"NOT VIABLE"})", false},
      {R"({"__verdict":  "VIABLE"})", false},
      {R"({"__Verdict":"VIABLE"})", false},
      {"", false},
  };
  for (const auto& [result, viable] : rows) EXPECT_EQ(probe_is_viable(result), viable) << result;
}

TEST(ReportProbe, PrintsTheResultAndExits) {
  const std::pair<std::string, int> rows[] = {
      {R"({"__verdict":"VIABLE","n":1})", 0},
      {R"({"deep":{"__verdict": "VIABLE"}})", 0},
      {R"({"__verdict" : "VIABLE"})", 1},
      {R"({"__verdict":"NOT VIABLE"})", 1},
      {"", 1},
  };
  for (const auto& [result, code] : rows) {
    // report_probe ends the process, so it runs in a child. If it returned, probe_main would go on
    // to its final panic instead of exiting with the verdict's code.
    const auto outcome = testing_support::run_child(CRASH_PROBE, {"report", result});
    EXPECT_EQ(outcome.exit_code, code) << result;
    EXPECT_EQ(outcome.standard_output, result + "\n");
    EXPECT_EQ(outcome.standard_error, "");
  }
}

// Gives each test its own data home and application. Members are destroyed in reverse order, so
// `home_` must stay declared before `app_` to outlive it.
class QueueCommands : public ::testing::Test {
 protected:
  void SetUp() override { app_.build(webview::Builder{}); }
  ScratchDataHome home_;
  TestApp app_;
};

TEST_F(QueueCommands, LocationBeforeAnyPutCreatesNothing) {
  const auto location = queue_location(app_.handle());
  ASSERT_TRUE(location) << location.error();
  EXPECT_EQ(*location, "\"" + home_.queue_dir().string() + "\"");
  EXPECT_FALSE(std::filesystem::exists(home_.queue_dir()));
  EXPECT_EQ(queue_stats(app_.handle()), R"({"entries":0,"bytes_used":0})");
  // A key with no entry is a success whose JSON text is null, even when the queue directory does
  // not exist.
  EXPECT_EQ(queue_get(app_.handle(), "job-1")->json, "null");
}

TEST_F(QueueCommands, GetAndStatsReadTheFiles) {
  // The directory must be made first, since std::ofstream does not create one. Each stream below
  // is a temporary, so its file is flushed and closed by the end of its statement, before the
  // commands read it.
  std::filesystem::create_directories(home_.queue_dir());
  const std::string entry = R"({"key":"job-1","kind":"note","payload":[1,2,255]})";
  std::ofstream(home_.queue_dir() / "job-1.entry") << entry;
  std::ofstream(home_.queue_dir() / "bad.entry") << "not json";
  std::ofstream(home_.queue_dir() / "job-2.entry.partial") << "half";
  std::ofstream(home_.queue_dir() / "x.ENTRY") << "upper";

  EXPECT_EQ(queue_get(app_.handle(), "job-1")->json, entry);
  // A file that does not hold a valid entry reads as null rather than as an error, yet queue_stats
  // still counts it.
  EXPECT_EQ(queue_get(app_.handle(), "bad")->json, "null");
  // Dots are allowed in a key; it is the slash that gets this one refused.
  EXPECT_EQ(queue_get(app_.handle(), "../etc").error(),
            "a queue key may contain only letters, digits, dash, underscore and dot");
  EXPECT_EQ(queue_get(app_.handle(), "").error(),
            "a queue key must be between 1 and 200 characters");
  // Only names ending in exactly ".entry" count, so the partial and upper-case files are left out.
  // That leaves the entry's 49 bytes plus the 8 of "not json": 2 entries, 57 bytes.
  EXPECT_EQ(queue_stats(app_.handle()),
            R"({"entries":2,"bytes_used":)" + std::to_string(entry.size() + 8) + "}");
}

TEST(QueueCommandsWithoutData, NoApplicationDataDirectory) {
  const char* home = std::getenv("HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  // Copied before the variables are removed, because the pointers from getenv may not stay valid
  // afterwards. Later the pointers serve only to tell a variable that was set, even to an empty
  // text, from one that was not.
  const std::string saved_home = home ? home : "";
  const std::string saved_data = data ? data : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  TestApp app;
  app.build(webview::Builder{});
  const std::string expected = "this platform has no application data directory: unknown path";
  // These are EXPECT checks, so a failure does not leave the test before the environment is
  // restored below.
  EXPECT_EQ(queue_location(app.handle()).error(), expected);
  EXPECT_EQ(queue_stats(app.handle()).error(), expected);
  EXPECT_EQ(queue_get(app.handle(), "a").error(), expected);
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
  if (data) ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
}

}  // namespace
}  // namespace vorlan::shell

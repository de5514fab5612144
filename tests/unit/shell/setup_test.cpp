// The setup hook on the display-less backend with the real application context: the crash report
// path, the plugins in order with their lines, the flags, the hosted-app capability and the window.

#include "shell/setup.h"

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "shell/crash_report.h"
#include "shell/loaded_plugins.h"
#include "shell/server_url.h"
#include "shell_fixture.h"

namespace vorlan::shell {
namespace {

using testing::ScratchDataHome;
using testing::TestApp;

class NamedPlugin : public webview::Plugin {
 public:
  NamedPlugin(std::string name, bool starts) : name_(std::move(name)), starts_(starts) {}
  std::string_view name() const override { return name_; }
  // The error text becomes the tail of the line expected on stderr, so it must stay in step with
  // the `line` helper in the first test.
  std::expected<void, std::string> initialize(const webview::AppHandle&) override {
    if (starts_) return {};
    return std::unexpected(name_ + " has nothing to talk to");
  }
  std::string page_script() const override { return ""; }
  bool handle_command(webview::CommandCall) override { return false; }

 private:
  std::string name_;
  bool starts_;
};

// The list order matters: when several plugins fail, their stderr lines are expected in this same
// order.
std::vector<std::unique_ptr<webview::Plugin>> plugins(bool notification, bool dialog, bool fs) {
  std::vector<std::unique_ptr<webview::Plugin>> list;
  list.push_back(std::make_unique<NamedPlugin>("notification", notification));
  list.push_back(std::make_unique<NamedPlugin>("dialog", dialog));
  list.push_back(std::make_unique<NamedPlugin>("fs", fs));
  return list;
}

class Setup : public ::testing::Test {
 protected:
  // Builds an application with the shell's states and the real context, without opening a window.
  void build() {
    webview::Builder builder;
    builder.manage<LoadedPlugins>();
    // The final false stops the fixture from opening its own "main" window, so the one found later
    // comes from setup_shell. It also leaves app_.webview null.
    app_.build(std::move(builder), context::build_app_context(context::built_in_pages()), false);
  }
  bool allowed(std::string_view command, std::string_view origin) {
    return app_.handle()
        .authority()
        .check({.command_key = command,
                .origin = origin,
                .window_label = "main",
                .webview_label = "main"})
        .has_value();
  }

  // Declared before app_ so that XDG_DATA_HOME points at the scratch directory before any build,
  // and is restored only after the application is destroyed.
  ScratchDataHome home_;
  TestApp app_;
};

TEST_F(Setup, PluginsInOrderTheirLinesAndFlags) {
  struct Row {
    bool notification, dialog, fs;
    std::string lines;
  };
  // The name appears twice, once in the shell's own words and once in the plugin's error: "the fs
  // plugin did not start and is turned off: fs has nothing to talk to".
  const auto line = [](std::string_view name) {
    return "VORLAN: the " + std::string(name) +
           " plugin did not start and is turned off: " + std::string(name) +
           " has nothing to talk to\n";
  };
  const Row rows[] = {
      {true, true, true, ""},
      {false, false, false, line("notification") + line("dialog") + line("fs")},
      {true, true, false, line("fs")},
      {false, true, true, line("notification")},
  };
  for (const Row& row : rows) {
    // A fresh application per row gives a fresh LoadedPlugins, so flags from the row before cannot
    // carry over.
    build();
    ::testing::internal::CaptureStderr();
    auto done = setup_shell(app_.handle(), check_server_url("https://app.example"),
                            plugins(row.notification, row.dialog, row.fs));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.lines);
    ASSERT_TRUE(done) << done.error();
    auto guard = app_.handle().state<LoadedPlugins>().lock();
    // plugins() supplies nothing for the last two flags, so they stay false in each row.
    EXPECT_EQ(guard.flags(), (PluginFlags{row.notification, row.dialog, row.fs, false, false}));
  }
}

TEST_F(Setup, AcceptedServerGetsTheCapabilityAndTheWindowItsPolicy) {
  build();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_shell(app_.handle(), check_server_url("http://127.0.0.1:18100/app"),
                          plugins(true, true, true)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_TRUE(allowed("queue_put", "http://127.0.0.1:18100"));
  // The launcher's origin holds queue_put only alongside an accepted server; the refused case
  // below expects it to be denied.
  EXPECT_TRUE(allowed("queue_put", "vorlan://localhost"));
  EXPECT_TRUE(allowed("server_url", "vorlan://localhost"));  // the launcher's own grant
  EXPECT_FALSE(allowed("server_url", "http://127.0.0.1:18100"));
  EXPECT_FALSE(allowed("report_probe", "http://127.0.0.1:18100"));

  ASSERT_EQ(app_.backend->windows.size(), 1u);
  const webview::WindowSpec& window = app_.backend->windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "VORLAN");
  EXPECT_EQ(window.url, "vorlan://localhost/index.html");
  EXPECT_EQ(window.inner_size.width, 1440);
  EXPECT_EQ(window.inner_size.height, 900);
  ASSERT_TRUE(window.min_inner_size);
  EXPECT_EQ(window.min_inner_size->width, 360);
  EXPECT_EQ(window.min_inner_size->height, 560);
  ASSERT_TRUE(window.icon);  // the context's default window icon
  EXPECT_EQ(window.icon->width, 32u);
  ASSERT_TRUE(window.navigation_handler);
  // The match is on origin, not path: /other lies outside the configured /app yet passes, while
  // port 18101 makes a different origin and is turned away.
  EXPECT_TRUE(window.navigation_handler(*url::parse_url("http://127.0.0.1:18100/other")));
  EXPECT_FALSE(window.navigation_handler(*url::parse_url("http://127.0.0.1:18101/")));
  ASSERT_TRUE(window.load_failed_page);
  const auto pages = window.load_failed_page(*url::parse_url("http://127.0.0.1:18100/other"));
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->service_worker_kept, "vorlan://localhost/unreachable.html");
  EXPECT_EQ(pages->none_kept, "vorlan://localhost/no-copy.html");
  EXPECT_FALSE(window.load_failed_page(*url::parse_url("http://127.0.0.1:18101/")));
  EXPECT_EQ(window.stopped_page, "vorlan://localhost/stopped.html");
  // Frames of the server's origin may reach the bridge from their own documents.
  EXPECT_EQ(window.bridge_frame_origin, "http://127.0.0.1:18100");

  // The crash report path is set by the first setup of this process, in its data directory.
  ASSERT_NE(CRASH_REPORT_PATH.get(), nullptr);
  // Only the ending is compared, because the path is kept for the whole process and may lie in the
  // scratch directory of an earlier test.
  EXPECT_TRUE(
      CRASH_REPORT_PATH.get()->string().ends_with("/com.vorlan.desktopshell/crash/last-crash.txt"))
      << *CRASH_REPORT_PATH.get();
}

TEST_F(Setup, ARefusedServerGetsNoCapabilityAndNoWord) {
  build();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_shell(app_.handle(), check_server_url("http://192.168.1.20"),
                          plugins(true, true, true)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(allowed("queue_put", "http://192.168.1.20"));
  EXPECT_FALSE(allowed("queue_put", "vorlan://localhost"));
  EXPECT_TRUE(allowed("server_url", "vorlan://localhost"));
  ASSERT_EQ(app_.backend->windows.size(), 1u);
  const auto& handler = app_.backend->windows.front().navigation_handler;
  // Without a server, the launcher's own page and about:blank can still be reached.
  EXPECT_TRUE(handler(*url::parse_url("vorlan://localhost/index.html")));
  EXPECT_TRUE(handler(*url::parse_url("about:blank")));
  EXPECT_FALSE(handler(*url::parse_url("http://192.168.1.20/")));
  const auto& failed_page = app_.backend->windows.front().load_failed_page;
  EXPECT_FALSE(failed_page(*url::parse_url("http://192.168.1.20/")));
  EXPECT_EQ(app_.backend->windows.front().bridge_frame_origin, "");
}

TEST_F(Setup, AWindowThatCannotOpenIsTheOnlyError) {
  build();
  // Set after build() and before setup_shell, which is when the window is opened; the label must
  // match the one setup_shell uses.
  app_.backend->fail_window = "main";
  const auto done = setup_shell(app_.handle(), check_server_url("https://app.example"),
                                plugins(true, true, true));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "no display");
}

TEST_F(Setup, APoisonedFlagsStateIsLeftAsItIs) {
  build();
  auto& loaded = app_.handle().state<LoadedPlugins>();
  try {
    auto guard = loaded.lock();
    // Throwing while the guard is held poisons the state as the guard is destroyed during
    // unwinding.
    throw 1;
  } catch (int) {
  }
  ASSERT_TRUE(setup_shell(app_.handle(), check_server_url("https://app.example"),
                          plugins(true, true, true)));
  auto guard = loaded.lock();
  EXPECT_TRUE(guard.poisoned());
  // All three plugins start, yet the flags keep their defaults: setup_shell succeeds without
  // writing to a poisoned state.
  EXPECT_EQ(guard.flags(), PluginFlags{});
}

}  // namespace
}  // namespace vorlan::shell

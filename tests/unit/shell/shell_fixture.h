#pragma once

// What the shell's tests share: a scratch directory, and an application on the display-less
// backend whose data directory lies in that scratch directory, with one "main" window whose web
// view makes command calls.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../webview/fakes.h"
#include "support/temp_dir.h"
#include "webview/app.h"
#include "webview/builder.h"

namespace vorlan::shell::testing {

using testing_support::TempDir;

inline constexpr std::string_view kTestIdentifier = "dev.vorlan.shelltest";

// An application context with no grants (application commands are not checked) and a launcher.
inline webview::AppContext bare_context() {
  webview::AppContext context;
  context.configuration.product_name = "VORLAN";
  context.configuration.app_identifier = std::string(kTestIdentifier);
  auto assets = std::make_unique<webview::testing::MapAssets>();
  assets->pages["/index.html"] = "<p>launcher</p>";
  context.page_provider = std::move(assets);
  return context;
}

// Points XDG_DATA_HOME at a scratch directory for the life of the fixture.
class ScratchDataHome {
 public:
  ScratchDataHome() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  ~ScratchDataHome() {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path app_data() const { return dir_.path() / kTestIdentifier; }
  std::filesystem::path queue_dir() const { return app_data() / "offline-queue"; }

 private:
  TempDir dir_;
  std::optional<std::string> saved_;
};

// A built application (its loop never runs) and the web view of its "main" window.
struct TestApp {
  std::shared_ptr<webview::testing::FakeBackend::Shared> backend =
      std::make_shared<webview::testing::FakeBackend::Shared>();
  std::optional<webview::App> app;
  std::shared_ptr<webview::Webview> webview;

  webview::AppHandle handle() const { return app->handle(); }

  // Builds from `builder`, then opens the "main" window unless `open_main` is false.
  void build(webview::Builder builder, webview::AppContext context = bare_context(),
             bool open_main = true) {
    auto built = std::move(builder).build(std::move(context),
                                          std::make_unique<webview::testing::FakeBackend>(backend));
    ASSERT_TRUE(built) << built.error();
    app.emplace(std::move(*built));
    if (!open_main) return;
    auto window = handle().create_window(webview::WindowConfig{.label = "main"});
    ASSERT_TRUE(window) << window.error();
    webview = (*window)->webviews().front();
  }
};

}  // namespace vorlan::shell::testing

// The runtime capability of the hosted origin: its remote pattern, its permissions, and what the
// access authority grants with it.

#include "shell/hosted_app_capability.h"

#include <gtest/gtest.h>

#include "shell/server_url.h"
#include "shell_fixture.h"
#include "webview/authority.h"

namespace vorlan::shell {
namespace {

url::Url parsed(std::string_view text) {
  auto url = url::parse_url(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

TEST(HostedAppPattern, TheServersOriginAndEveryPath) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"https://app.example", "https://app.example/*"},
      {"HTTPS://App.Example:443/field/?q=1#top", "https://app.example/*"},
      {"http://localhost:5173", "http://localhost:5173/*"},
      {"http://127.0.0.1", "http://127.0.0.1/*"},
      {"http://127.1:80/x", "http://127.0.0.1/*"},
      {"https://bücher.example", "https://xn--bcher-kva.example/*"},
      {"https://user:secret@app.example/", "https://app.example/*"},
      // The syntax characters of URL patterns in the host are escaped.
      {"http://[::1]:8080", "http://[\\:\\:1]:8080/*"},
      {"https://*.example", "https://\\*.example/*"},
      {"https://a+b(c){d}.example", "https://a\\+b\\(c\\)\\{d\\}.example/*"},
  };
  for (const auto& [server, pattern] : rows) {
    EXPECT_EQ(hosted_app_remote_pattern(parsed(server)), pattern) << server;
  }
}

TEST(HostedAppCapability, TheRecord) {
  const webview::Capability capability = hosted_app_capability(parsed("https://app.example/x"));
  EXPECT_EQ(capability.identifier, "hosted-app");
  EXPECT_EQ(capability.description, "");
  EXPECT_EQ(capability.remote_urls, std::vector<std::string>{"https://app.example/*"});
  EXPECT_TRUE(capability.local);
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(capability.webviews.empty());
  EXPECT_FALSE(capability.platforms);
  ASSERT_EQ(capability.permissions.size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(capability.permissions[i].text(), HOSTED_APP_PERMISSIONS[i]);
  }
}

// Manifests shaped like the application's: an allow and a deny permission per command; the
// plugins' with the permissions the capability names.
webview::AccessRules rules() {
  webview::AccessRules rules;
  rules.has_app_manifest = true;
  auto& app = rules.permission_manifests[std::string(webview::kAppManifestKey)];
  for (std::string_view command :
       {"queue_put", "queue_get", "queue_list", "queue_remove", "queue_stats", "queue_location",
        "server_url", "native_capabilities", "report_probe", "app_lock_status",
        "app_lock_authenticate"}) {
    std::string dashed(command);
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    app.permissions["allow-" + dashed] = {.identifier = "allow-" + dashed,
                                          .allow_commands = {std::string(command)}};
    app.permissions["deny-" + dashed] = {.identifier = "deny-" + dashed,
                                         .deny_commands = {std::string(command)}};
  }
  auto& notification = rules.permission_manifests["notification"];
  for (std::string_view command : {"is_permission_granted", "request_permission", "notify"}) {
    std::string dashed(command);
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    notification.permissions["allow-" + dashed] = {.identifier = "allow-" + dashed,
                                                   .allow_commands = {std::string(command)}};
  }
  rules.permission_manifests["dialog"].permissions["allow-save"] = {.identifier = "allow-save",
                                                                    .allow_commands = {"save"}};
  rules.permission_manifests["fs"].permissions["allow-write-file"] = {
      .identifier = "allow-write-file", .allow_commands = {"write_file", "open", "write"}};
  return rules;
}

bool allowed(const webview::AccessAuthority& authority, std::string_view key,
             std::string_view origin, std::string_view window = "main") {
  return authority
      .check(webview::CallSite{
          .command_key = key, .origin = origin, .window_label = window, .webview_label = window})
      .has_value();
}

TEST(HostedAppCapability, GrantsTheServersOriginAndTheOwnPagesInMainOnly) {
  auto authority = webview::AccessAuthority::create(rules());
  ASSERT_TRUE(authority) << authority.error();
  ASSERT_TRUE(
      (*authority)->add_capability(hosted_app_capability(parsed("http://localhost:5173/app"))));
  const auto& a = **authority;

  for (std::string_view command :
       {"native_capabilities", "queue_put", "queue_list", "queue_get", "queue_remove",
        "queue_stats", "queue_location", "app_lock_status", "app_lock_authenticate",
        "plugin:notification|notify", "plugin:dialog|save", "plugin:fs|write_file",
        "plugin:fs|open", "plugin:fs|write"}) {
    EXPECT_TRUE(allowed(a, command, "http://localhost:5173")) << command;
    EXPECT_TRUE(allowed(a, command, "vorlan://localhost")) << command;
    EXPECT_FALSE(allowed(a, command, "http://localhost:5173", "probe")) << command;
    EXPECT_FALSE(allowed(a, command, "http://localhost:5174")) << command;
    EXPECT_FALSE(allowed(a, command, "https://localhost:5173")) << command;
    EXPECT_FALSE(allowed(a, command, "null")) << command;
  }
  for (std::string_view command : {"server_url", "report_probe", "plugin:dialog|open",
                                   "plugin:dialog|message", "plugin:fs|read_file"}) {
    EXPECT_FALSE(allowed(a, command, "http://localhost:5173")) << command;
  }
}

TEST(HostedAppCapability, AnIpv6ServerGetsItsCapability) {
  // Left unescaped, the colons of "[::1]" would begin named groups and the pattern would be
  // refused.
  auto authority = webview::AccessAuthority::create(rules());
  ASSERT_TRUE(authority);
  const auto added =
      (*authority)->add_capability(hosted_app_capability(*check_server_url("http://[::1]:8080")));
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(allowed(**authority, "queue_put", "http://[::1]:8080"));
  EXPECT_FALSE(allowed(**authority, "queue_put", "http://[::1]:8081"));
  EXPECT_FALSE(allowed(**authority, "queue_put", "http://[::2]:8080"));
}

TEST(HostedAppCapability, AWildcardInTheHostIsTakenLiterally) {
  auto authority = webview::AccessAuthority::create(rules());
  ASSERT_TRUE(authority);
  ASSERT_TRUE((*authority)->add_capability(hosted_app_capability(parsed("https://*.example"))));
  EXPECT_TRUE(allowed(**authority, "queue_put", "https://*.example"));
  EXPECT_FALSE(allowed(**authority, "queue_put", "https://evil.example"));
}

TEST(HostedAppCapability, ARefusalIsOneLineAndGrantsNothing) {
  // An application without manifests: no permission of the capability resolves.
  testing::TestApp app;
  app.build(webview::Builder{});
  ::testing::internal::CaptureStderr();
  add_hosted_app_capability(app.handle(), parsed("https://app.example"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("VORLAN: the hosted-app capability was refused: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(err.ends_with("\n"));
}

}  // namespace
}  // namespace vorlan::shell

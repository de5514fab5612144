// The page shown in place of a main document that could not be fetched: the no-copy page for the
// hosted application's origin, the engine's own error page for anything else.

#include "shell/no_copy_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vorlan::shell {
namespace {

std::optional<url::Url> parsed(std::string_view text) {
  auto url = url::parse_url(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

TEST(NoCopyPage, OnlyForTheServersOrigin) {
  struct Case {
    std::string_view failed;
    bool no_copy_page;
  };
  const Case cases[] = {
      {"http://127.0.0.1:18100/app/", true},
      {"http://127.0.0.1:18100/", true},  // the server's path plays no part
      {"http://127.0.0.1:18100/other/page?x=1#y", true},
      {"blob:http://127.0.0.1:18100/5c1f", true},
      {"http://127.0.0.1:18101/app/", false},
      {"https://127.0.0.1:18100/app/", false},
      {"http://localhost:18100/app/", false},
      {"http://vorlan.localhost:18100/app/", false},
      {"vorlan://localhost/index.html", false},  // an own page that failed: no loop
      {"vorlan://localhost/no-copy.html", false},
      {"about:blank", false},
  };
  const auto server = parsed("http://127.0.0.1:18100/app/");
  for (const Case& one : cases) {
    const auto page = page_for_failed_load(*parsed(one.failed), server);
    EXPECT_EQ(page.has_value(), one.no_copy_page) << one.failed;
    if (page) {
      const auto* own = std::get_if<webview::AppPage>(&*page);
      ASSERT_NE(own, nullptr) << one.failed;
      EXPECT_EQ(own->path, "/no-copy.html");
    }
  }
}

TEST(NoCopyPage, NothingWithoutAServer) {
  for (std::string_view failed : {"https://app.example/", "http://127.0.0.1:18100/"}) {
    EXPECT_FALSE(page_for_failed_load(*parsed(failed), std::nullopt)) << failed;
  }
}

}  // namespace
}  // namespace vorlan::shell

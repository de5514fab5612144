// The pages shown in place of a main document that could not be fetched: for the hosted
// application's origin, the no-copy page when no service worker is kept for it and the page that
// says this page could not be loaded when one is; the engine's own error page for anything else.

#include "shell/failed_load_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorlan::shell {
namespace {

std::optional<url::Url> parsed(std::string_view text) {
  auto url = url::parse_url(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

std::string own_path(const webview::WebviewUrl& page) {
  const auto* own = std::get_if<webview::AppPage>(&page);
  return own != nullptr ? own->path : "not an own page";
}

TEST(FailedLoadPage, OnlyForTheServersOrigin) {
  struct Case {
    std::string_view failed;
    bool own_pages;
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
      {"vorlan://localhost/unreachable.html", false},
      {"about:blank", false},
  };
  const auto server = parsed("http://127.0.0.1:18100/app/");
  for (const Case& one : cases) {
    const auto pages = pages_for_failed_load(*parsed(one.failed), server);
    EXPECT_EQ(pages.has_value(), one.own_pages) << one.failed;
    if (pages) {
      EXPECT_EQ(own_path(pages->none_kept), "/no-copy.html") << one.failed;
      EXPECT_EQ(own_path(pages->service_worker_kept), "/unreachable.html") << one.failed;
    }
  }
}

TEST(FailedLoadPage, NothingWithoutAServer) {
  for (std::string_view failed : {"https://app.example/", "http://127.0.0.1:18100/"}) {
    EXPECT_FALSE(pages_for_failed_load(*parsed(failed), std::nullopt)) << failed;
  }
}

}  // namespace
}  // namespace vorlan::shell

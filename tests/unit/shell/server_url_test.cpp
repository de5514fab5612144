// VORLAN_URL: the default, trimming, the checks and their exact messages; which hosts are this
// machine.

#include "shell/server_url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vorlan::shell {
namespace {

struct Row {
  std::optional<std::string> variable;  // nothing: unset
  std::string accepted;                 // the serialisation, when accepted
  std::string refused;                  // the message, when refused
};

TEST(ServerUrl, EveryRowOfTheTable) {
  const std::string kDefault = "https://vorlan.example/";
  const Row rows[] = {
      {std::nullopt, kDefault, ""},
      {"", kDefault, ""},
      {"  \t\n ", kDefault, ""},
      {"\u3000\u00a0\u2028\u0085", kDefault, ""},
      // Not UTF-8: a lone encoded surrogate, and a stray byte.
      {"\xed\xa0\x80", kDefault, ""},
      {"https://x.example/\xff", kDefault, ""},
      {"  HTTPS://App.Example:443  ", "https://app.example/", ""},
      {"\u2003https://app.example/field/?q=1#top\u3000", "https://app.example/field/?q=1#top", ""},
      {"HTTP://LocalHost:5173", "http://localhost:5173/", ""},
      {"http://127.1:8080/app", "http://127.0.0.1:8080/app", ""},
      {"http://[::1]:3000", "http://[::1]:3000/", ""},
      {"http://[0:0::1]", "http://[::1]/", ""},
      {"http://dev.localhost:3000", "http://dev.localhost:3000/", ""},
      {"https://bücher.example", "https://xn--bcher-kva.example/", ""},
      {"http://localhost.example", "",
       "VORLAN_URL must be https unless it is this machine: http://localhost.example"},
      {" http://192.168.1.20 ", "",
       "VORLAN_URL must be https unless it is this machine: http://192.168.1.20"},
      {"HTTP://Example.COM", "",
       "VORLAN_URL must be https unless it is this machine: HTTP://Example.COM"},
      {"http://localhost.", "",
       "VORLAN_URL must be https unless it is this machine: http://localhost."},
      {"http://0.0.0.0:80", "",
       "VORLAN_URL must be https unless it is this machine: http://0.0.0.0:80"},
      {"http://127.0.0.2", "",
       "VORLAN_URL must be https unless it is this machine: http://127.0.0.2"},
      {"ftp://files.example", "", "VORLAN_URL must be http(s), not ftp: ftp://files.example"},
      {"localhost:8080", "", "VORLAN_URL must be http(s), not localhost: localhost:8080"},
      {"file:///etc/passwd", "", "VORLAN_URL must be http(s), not file: file:///etc/passwd"},
      {"app.example", "", "VORLAN_URL is not a URL: app.example (relative URL without a base)"},
      {"https://app.example:99999", "",
       "VORLAN_URL is not a URL: https://app.example:99999 (invalid port number)"},
      {"https://", "", "VORLAN_URL is not a URL: https:// (empty host)"},
      {"http://[::1", "", "VORLAN_URL is not a URL: http://[::1 (invalid IPv6 address)"},
      {"https://a b.example", "",
       "VORLAN_URL is not a URL: https://a b.example (invalid domain character)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.variable ? "VORLAN_URL=" + *row.variable : "VORLAN_URL unset");
    const ServerCheck check =
        row.variable ? check_server_url(std::string_view(*row.variable)) : check_server_url({});
    if (!row.accepted.empty()) {
      ASSERT_TRUE(check) << check.error();
      EXPECT_EQ(url::serialize_url(*check), row.accepted);
      const ServerUrl state = make_server_url(check);
      ASSERT_TRUE(std::holds_alternative<ServerUrl::Accepted>(state.value));
      EXPECT_EQ(std::get<ServerUrl::Accepted>(state.value).url, row.accepted);
    } else {
      ASSERT_FALSE(check) << url::serialize_url(*check);
      EXPECT_EQ(check.error(), row.refused);
      const ServerUrl state = make_server_url(check);
      ASSERT_TRUE(std::holds_alternative<ServerUrl::Rejected>(state.value));
      EXPECT_EQ(std::get<ServerUrl::Rejected>(state.value).message, row.refused);
    }
  }
}

// A user name or password in the URL is refused with a reason, and the password shows nowhere in
// any refusal, whichever check refuses the URL.
TEST(ServerUrl, CredentialsAreRefusedAndThePasswordIsNeverShown) {
  const struct {
    std::string variable;
    std::string refused;
  } rows[] = {
      // A URL that parses with a password: its serialisation, the password masked.
      {"http://user:secret@127.0.0.1:8080/app/",
       "VORLAN_URL must not hold a user name or password: http://user:****@127.0.0.1:8080/app/"},
      {"https://user@app.example",
       "VORLAN_URL must not hold a user name or password: https://user@app.example"},
      {"https://:secret@app.example",
       "VORLAN_URL must not hold a user name or password: https://:****@app.example/"},
      // The parser takes the last '@' of the authority; the slashes after the scheme are optional.
      {"HTTP:\\\\u:se@cret@localhost",
       "VORLAN_URL must not hold a user name or password: http://u:****@localhost/"},
      {"https://u:secret@app.example/a@b?c@d",
       "VORLAN_URL must not hold a user name or password: https://u:****@app.example/a@b?c@d"},
      {"ftp://u:secret@files.example",
       "VORLAN_URL must not hold a user name or password: ftp://u:****@files.example/"},
      {"foo://u:secret@files.example",
       "VORLAN_URL must not hold a user name or password: foo://u:****@files.example"},
      // The parser drops tabs and newlines anywhere.
      {"https:\t//ann:secret@vorlan.example.org",
       "VORLAN_URL must not hold a user name or password: https://ann:****@vorlan.example.org/"},
      {"https://ann:se\ncret@vorlan.example.org",
       "VORLAN_URL must not hold a user name or password: https://ann:****@vorlan.example.org/"},
      // Not a URL: everything after the scheme (or the start) up to the last '@' is masked, even a
      // password with a character that ends the authority in it.
      {"https://u:secret@app.example:99999",
       "VORLAN_URL is not a URL: https://****@app.example:99999 (invalid port number)"},
      {"https://u:sec/ret@app.example:99999",
       "VORLAN_URL is not a URL: https://****@app.example:99999 (invalid port number)"},
      {"https://ann:sec#ret@vorlan.example.org",
       "VORLAN_URL is not a URL: https://****@vorlan.example.org (invalid port number)"},
      {"https://ann:sec?ret@vorlan.example.org",
       "VORLAN_URL is not a URL: https://****@vorlan.example.org (invalid port number)"},
      {"//ann:secret@vorlan.example.org",
       "VORLAN_URL is not a URL: //****@vorlan.example.org (relative URL without a base)"},
      {"https//ann:secret@vorlan.example.org",
       "VORLAN_URL is not a URL: ****@vorlan.example.org (relative URL without a base)"},
      {"vorlan.example.org/ann:secret@x",
       "VORLAN_URL is not a URL: ****@x (relative URL without a base)"},
      // A URL without a host: what precedes an '@' in its path may be a password all the same.
      {"ann:secret@vorlan.example.org",
       "VORLAN_URL must be http(s), not ann: ann:****@vorlan.example.org"},
      {"mailto:ann:x@example.org",
       "VORLAN_URL must be http(s), not mailto: mailto:****@example.org"},
      // An '@' in the path of a URL with a host is no password's end.
      {"http://192.168.1.20:8080/me:x@y",
       "VORLAN_URL must be https unless it is this machine: http://192.168.1.20:8080/me:x@y"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("VORLAN_URL=" + row.variable);
    const ServerCheck check = check_server_url(row.variable);
    ASSERT_FALSE(check) << url::serialize_url(*check);
    EXPECT_EQ(check.error(), row.refused);
    EXPECT_EQ(check.error().find("cret"), std::string::npos);
    EXPECT_EQ(check.error().find("ret@"), std::string::npos);
  }
}

// A long value is shown as its start and end around an ellipsis, so that the reason that follows
// it stays in sight; a value of the largest length shown whole is kept whole.
TEST(ServerUrl, LongValuesAreShortenedAroundAnEllipsis) {
  const std::string head = "https://app.example:99999/";
  const std::string path(100 * 1024, 'p');
  const std::string tail = "/end-of-the-value";
  const ServerCheck check = check_server_url(head + path + tail);
  ASSERT_FALSE(check);
  const std::string shown = head + std::string(kShownValueHead - head.size(), 'p') + "\u2026" +
                            std::string(kShownValueTail - tail.size(), 'p') + tail;
  EXPECT_EQ(check.error(), "VORLAN_URL is not a URL: " + shown + " (invalid port number)");

  // Counted in code points, and cut between them.
  const std::string wide = "http://192.168.1.20/" + std::string(kShownValueMax - 20, 'x');
  EXPECT_EQ(check_server_url(wide).error(),
            "VORLAN_URL must be https unless it is this machine: " + wide);
  std::string letters;
  for (std::size_t i = 0; i < kShownValueMax + 1; ++i) letters += "\u00e9";
  const std::string refused = check_server_url("ftp://x/" + letters).error();
  EXPECT_TRUE(refused.ends_with(std::string(": ftp://x/") +
                                [&] {
                                  std::string kept;
                                  for (std::size_t i = 0; i < kShownValueHead - 8; ++i)
                                    kept += "\u00e9";
                                  kept += "\u2026";
                                  for (std::size_t i = 0; i < kShownValueTail; ++i)
                                    kept += "\u00e9";
                                  return kept;
                                }()))
      << refused;

  // A scheme of 100 KB is shortened too.
  const std::string scheme(100 * 1024, 's');
  const std::string short_scheme =
      std::string(kShownValueHead, 's') + "\u2026" + std::string(kShownValueTail, 's');
  EXPECT_EQ(check_server_url(scheme + ":x").error(),
            "VORLAN_URL must be http(s), not " + short_scheme + ": " +
                std::string(kShownValueHead, 's') + "\u2026" +
                std::string(kShownValueTail - 2, 's') + ":x");
}

TEST(ServerUrl, ReadsTheEnvironment) {
  const char* saved = std::getenv("VORLAN_URL");
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;

  ::unsetenv("VORLAN_URL");
  ASSERT_TRUE(resolve_server_url());
  EXPECT_EQ(url::serialize_url(*resolve_server_url()), "https://vorlan.example/");

  ::setenv("VORLAN_URL", " http://127.0.0.1:18100 ", 1);
  ASSERT_TRUE(resolve_server_url());
  EXPECT_EQ(url::serialize_url(*resolve_server_url()), "http://127.0.0.1:18100/");

  ::setenv("VORLAN_URL", "\xff\xfe", 1);
  EXPECT_EQ(url::serialize_url(*resolve_server_url()), "https://vorlan.example/");

  ::setenv("VORLAN_URL", "http://10.0.0.1", 1);
  EXPECT_EQ(resolve_server_url().error(),
            "VORLAN_URL must be https unless it is this machine: http://10.0.0.1");

  if (restore) {
    ::setenv("VORLAN_URL", restore->c_str(), 1);
  } else {
    ::unsetenv("VORLAN_URL");
  }
}

TEST(ServerUrl, DefaultIsAPlainHttpsOrigin) {
  const ServerCheck check = check_server_url(DEFAULT_SERVER_URL);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->scheme, "https");
  EXPECT_EQ(url::serialize_url(*check), std::string(DEFAULT_SERVER_URL) + "/");
}

TEST(IsThisMachine, ExactHostTexts) {
  const std::pair<std::string_view, bool> rows[] = {
      {"localhost", true},
      {"127.0.0.1", true},
      {"[::1]", true},
      {".localhost", true},
      {"a.localhost", true},
      {"dev.app.localhost", true},
      {"::1", false},
      {"LOCALHOST", false},
      {"localhost.", false},
      {"xlocalhost", false},
      {"localhost.example", false},
      {"127.0.0.2", false},
      {"0.0.0.0", false},
      {"[::]", false},
      {"", false},
      {"localhos", false},
      {"a.localhost.", false},
  };
  for (const auto& [host, expected] : rows) {
    EXPECT_EQ(is_this_machine(host), expected) << host;
  }
}

TEST(TrimWhiteSpace, OnlyTheEndsAndOnlyWhiteSpace) {
  EXPECT_EQ(trim_white_space("\t\u2028 a \u00a0 b\u205f\r\n"), "a \u00a0 b");
  EXPECT_EQ(trim_white_space("\u200b x \u200b"), "\u200b x \u200b");  // zero width: not white
  EXPECT_EQ(trim_white_space("\u3000"), "");
  EXPECT_EQ(trim_white_space("é"), "é");
  EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace
}  // namespace vorlan::shell

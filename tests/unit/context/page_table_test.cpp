#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "context/built_in_pages.h"
#include "context/configuration.h"
#include "webview/pages/page_server.h"
#include "webview/random.h"

namespace vorlan::context {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The pages the program was built from, by key.
std::vector<std::pair<std::string, std::string>> frontend_pages() {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const fs::directory_entry& entry : fs::directory_iterator(VORLAN_FRONTEND_DIR)) {
    if (entry.path().extension() == ".html") {
      pages.emplace_back("/" + entry.path().filename().string(), read_file(entry.path()));
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// What a page writes in its style block to take the shared look.
constexpr std::string_view kSharedSheetRule = "@import \"shell.css\";";

std::string shared_sheet() { return read_file(fs::path(VORLAN_FRONTEND_DIR) / "shell.css"); }

// The page as the build makes it from its file, written independently of the generator: the
// shared sheet in place of the rule that names it, each line after the first indented as the rule.
std::string with_shared_sheet(const std::string& page) {
  const std::size_t at = page.find(kSharedSheetRule);
  if (at == std::string::npos) return page;
  const std::size_t line = page.rfind('\n', at) + 1;
  const std::string indent = page.substr(line, at - line);
  std::istringstream sheet(shared_sheet());
  std::string placed;
  bool first = true;
  for (std::string row; std::getline(sheet, row); first = false) {
    if (!first) placed += "\n" + (row.empty() ? "" : indent);
    placed += row;
  }
  return page.substr(0, at) + placed + page.substr(at + kSharedSheetRule.size());
}

// The lines of `text` without their indentation, empty ones left out.
std::vector<std::string> trimmed_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) lines.push_back(line.substr(start));
  }
  return lines;
}

// Written independently of the generator: the text between the one "<script>" and "</script>".
std::string inline_script(const std::string& page) {
  const std::size_t open = page.find("<script>");
  EXPECT_NE(open, std::string::npos);
  EXPECT_EQ(page.find("<script", open + 1), std::string::npos) << "more than one script";
  const std::size_t start = open + std::string("<script>").size();
  return page.substr(start, page.find("</script>", start) - start);
}

std::string sha256_source(const std::string& script) {
  gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, script.data(),
                                             static_cast<gssize>(script.size()));
  std::vector<guchar> digest;
  for (std::size_t i = 0; i + 1 < std::char_traits<char>::length(hex); i += 2) {
    digest.push_back(static_cast<guchar>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  g_free(hex);
  gchar* base64 = g_base64_encode(digest.data(), digest.size());
  std::string source = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return source;
}

// The decimal number that follows `marker` in `text`; empty when there is none.
std::string digits_after(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  const std::size_t start = at + marker.size();
  return text.substr(start, text.find_first_not_of("0123456789", start) - start);
}

TEST(PageTable, HoldsEveryPageOfTheFrontendExactly) {
  const BuiltInPages table = built_in_pages();
  const auto pages = frontend_pages();
  ASSERT_FALSE(pages.empty());

  const std::vector<webview::StoredAsset> stored = table.iterate();
  ASSERT_EQ(stored.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& [key, page] = pages[i];
    SCOPED_TRACE(key);
    EXPECT_EQ(stored[i].key, key) << "pages are stored in the order of their keys";
    // One Brotli stream whose header declares a window of 22 bits (RFC 7932, 9.1).
    ASSERT_FALSE(stored[i].bytes.empty());
    EXPECT_EQ(stored[i].bytes[0] & 0x0f, 0x0b);
    EXPECT_LT(stored[i].bytes.size(), page.size());

    const std::optional<std::vector<std::uint8_t>> decoded = table.get(key);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(text(*decoded), with_shared_sheet(page));

    const std::vector<webview::CspHash> hashes = table.csp_hashes(key);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].directive, webview::CspDirective::script);
    EXPECT_EQ(hashes[0].source, sha256_source(inline_script(page)));
    EXPECT_EQ(hashes[0].source.size(), 53u);
  }
}

// The shell's pages take their look from one sheet: the style block of each holds all of it, as
// one run of lines, and no rule is left that the page would fetch as it shows.
TEST(PageTable, EveryStyledPageHoldsTheSharedSheet) {
  const BuiltInPages table = built_in_pages();
  const std::vector<std::string> sheet = trimmed_lines(shared_sheet());
  ASSERT_GT(sheet.size(), 10u);
  std::set<std::string> styled;
  for (const auto& [key, file] : frontend_pages()) {
    SCOPED_TRACE(key);
    const std::string page = text(table.get(key).value());
    const std::size_t open = page.find("<style");
    if (open == std::string::npos) continue;
    styled.insert(key);
    const std::size_t close = page.find("</style>", open);
    ASSERT_NE(close, std::string::npos);
    const std::string block = page.substr(open, close - open);
    EXPECT_EQ(page.find("<style", close), std::string::npos) << "more than one style block";
    EXPECT_EQ(block.find("@import"), std::string::npos) << block;
    const std::vector<std::string> lines = trimmed_lines(block);
    EXPECT_NE(std::search(lines.begin(), lines.end(), sheet.begin(), sheet.end()), lines.end())
        << block;
  }
  EXPECT_EQ(styled, (std::set<std::string>{"/index.html", "/no-copy.html", "/stopped.html",
                                           "/unreachable.html"}));
}

TEST(PageTable, FindsKeysByExactComparisonOnly) {
  const BuiltInPages table = built_in_pages();
  ASSERT_TRUE(table.get("/index.html").has_value());
  for (const char* key : {"index.html", "/INDEX.HTML", "/Index.html", "/sw.js", "/", "",
                          "/index.html/", "/index.htm", "//index.html", "/index.html "}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(table.get(key).has_value());
    EXPECT_TRUE(table.csp_hashes(key).empty());
  }
}

TEST(PageTable, AStreamThatDoesNotDecodeGivesNothing) {
  const BuiltInPages real = built_in_pages();
  const std::span<const std::uint8_t> good = real.iterate().at(0).bytes;
  const std::vector<std::uint8_t> whole(good.begin(), good.end());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"cut short by one byte", {whole.begin(), whole.end() - 1}},
      {"cut in half", {whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)}},
      {"a byte after its end", whole},
      {"a reserved window size", whole},
      {"plain text", {'<', 'h', 't', 'm', 'l', '>'}},
  };
  cases[3].stream.push_back(0);
  // WBITS code 0010001 is reserved (RFC 7932, 9.1).
  cases[4].stream[0] = static_cast<std::uint8_t>((cases[4].stream[0] & 0x80) | 0x11);

  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.name);
    const StoredPage pages[] = {{"/index.html", bad.stream}};
    const PageHash hash[] = {{webview::CspDirective::script, "'sha256-x'"}};
    const PageHashes hashes[] = {{"/index.html", hash}};
    const BuiltInPages table(pages, {}, hashes);
    EXPECT_FALSE(table.get("/index.html").has_value());
    // Served through the page server, a page that does not decode is not served either.
    EXPECT_FALSE(webview::serve_page(table, "/index.html", std::nullopt, webview::random_u64));
  }
}

TEST(PageTable, SharedHashesComeFirstForEveryKey) {
  const PageHash shared[] = {{webview::CspDirective::style, "'sha256-shared'"}};
  const PageHash own[] = {{webview::CspDirective::script, "'sha256-own'"}};
  const StoredPage pages[] = {{"/a.html", {}}};
  const PageHashes hashes[] = {{"/a.html", own}};
  const BuiltInPages table(pages, shared, hashes);

  const auto a = table.csp_hashes("/a.html");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].source, "'sha256-shared'");
  EXPECT_EQ(a[0].directive, webview::CspDirective::style);
  EXPECT_EQ(a[1].source, "'sha256-own'");
  const auto other = table.csp_hashes("/b.html");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].source, "'sha256-shared'");
}

// What the page server makes of the table: a fresh nonce per response, equal in the header and in
// the page, and the launcher for every path that is not a page.
TEST(PageTable, ServedLauncherCarriesAFreshNonceInHeaderAndPage) {
  const BuiltInPages table = built_in_pages();
  const std::optional<std::string> policy{std::string(kContentSecurityPolicy)};
  const std::string script_hash = table.csp_hashes("/index.html").at(0).source;

  std::set<std::string> nonces;
  for (const char* path : {"/index.html", "/", "", "/sw.js", "/index", "/probe.htm"}) {
    SCOPED_TRACE(path);
    const auto served = webview::serve_page(table, path, policy, webview::random_u64);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(served->content_type, "text/html");
    const std::string body = text(served->body);
    EXPECT_EQ(body.find("__VORLAN_"), std::string::npos) << "a placeholder was left";

    ASSERT_TRUE(served->content_security_policy.has_value());
    const std::string& header = *served->content_security_policy;
    const std::string in_page = digits_after(body, "<style nonce=\"");
    const std::string in_header = digits_after(header, "style-src 'self' 'unsafe-inline' 'nonce-");
    ASSERT_FALSE(in_page.empty());
    EXPECT_EQ(in_page, in_header);
    nonces.insert(in_page);

    EXPECT_EQ(header,
              "default-src 'self'; script-src 'self' " + script_hash +
                  "; style-src 'self' 'unsafe-inline' 'nonce-" + in_header +
                  "'; img-src 'self' data:; font-src 'self' data:; connect-src 'self' ipc: "
                  "https: http://localhost:* http://127.0.0.1:* http://10.0.2.2:*; worker-src "
                  "'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; "
                  "frame-ancestors 'none'; frame-src 'none'");
  }
  EXPECT_EQ(nonces.size(), 6u) << "every response has a nonce of its own";
}

// Every other page of the frontend gets its script hash, and a nonce only where it asks for one.
TEST(PageTable, ServedPagesGetTheirOwnHashAndNoncesOnlyWhereTheyAsk) {
  const BuiltInPages table = built_in_pages();
  const std::optional<std::string> policy{std::string(kContentSecurityPolicy)};
  for (const auto& [key, page] : frontend_pages()) {
    SCOPED_TRACE(key);
    const auto served = webview::serve_page(table, key, policy, webview::random_u64);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, key);
    const std::string& header = *served->content_security_policy;
    EXPECT_NE(header.find("script-src 'self' " + table.csp_hashes(key).at(0).source + ";"),
              std::string::npos);
    const bool asks = page.find("__VORLAN_STYLE_NONCE__") != std::string::npos;
    EXPECT_EQ(header.find("'nonce-") != std::string::npos, asks) << header;
  }
}

}  // namespace
}  // namespace vorlan::context

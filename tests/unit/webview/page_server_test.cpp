/*
 * Serves pages from an in-memory asset map and checks what the caller gets back: the asset key
 * chosen for a path, the body with its nonce placeholders filled, and the matching
 * Content-Security-Policy header. The nonce source and the configured policy are passed in with
 * each call, so a counting source makes bodies and headers comparable as exact texts. Further
 * tests cover the pieces around that path: which request origins are admitted, how a policy is
 * parsed and written back, and which content type an extension gives.
 */
#include "webview/pages/page_server.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes.h"
#include "webview/pages/csp.h"
#include "webview/random.h"

namespace vorlan::webview {
namespace {

using testing::MapAssets;

// The style directive holds 'unsafe-inline' and the script directive does not, so the tests can
// tell additions to one from additions to the other.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
// Not real digests: the tests only look for these texts, unchanged, in the header.
constexpr const char* kLauncherHash = "'sha256-launcher='";
constexpr const char* kProbeHash = "'sha256-probe='";

// Only /index.html holds a nonce placeholder; /probe.html has a script hash but no placeholder,
// and /docs/index.html can be reached only through the folder fallback. Tests that need other
// assets change their own copy.
MapAssets shell_pages() {
  MapAssets assets;
  assets.pages["/index.html"] =
      "<style nonce=\"__VORLAN_STYLE_NONCE__\">p{}</style><script>launch()</script>";
  assets.pages["/probe.html"] = "<script>probe()</script>";
  assets.pages["/docs/index.html"] = "<p>docs</p>";
  assets.pages["/app.css"] = "p{color:red}";
  assets.hashes["/index.html"] = {CspHash{CspDirective::script, kLauncherHash}};
  assets.hashes["/probe.html"] = {CspHash{CspDirective::script, kProbeHash}};
  return assets;
}

// Nonces 1, 2, 3, ... so that the expected texts are exact.
NonceSource counting() {
  // The count lives in the returned closure, so each call of counting() starts again at 1 and
  // every page served with a new source begins with nonce 1.
  return [next = std::uint64_t{0}]() mutable { return ++next; };
}

std::string body_of(const ServedPage& page) {
  return std::string(page.body.begin(), page.body.end());
}

// Returns a pointer into the given policy, valid only while that policy lives, or nullptr when no
// directive has the name. The comparison is exact, so the name must be given in the case the
// policy holds.
const CspPolicyDirective* directive(const CspPolicy& policy, std::string_view name) {
  for (const CspPolicyDirective& d : policy) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

TEST(ServePage, FallsBackThroughItsCandidatesToTheLauncher) {
  const MapAssets assets = shell_pages();
  const std::optional<std::string> policy = kPolicy;
  struct Case {
    const char* path;
    const char* key;
  };
  // A path is tried as it stands, then with .html added, then as a folder's index.html, and at
  // last the launcher answers. So /docs finds /docs/index.html, while /docs/ and the unknown
  // /sw.js end at /index.html. Keys compare with case, and percent escapes are decoded first: %62
  // is b, which makes /pro%62e.html the probe page.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/probe.html", "/probe.html"},
      {"/probe", "/probe.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/index.html"},
      {"/sw.js", "/index.html"},
      {"/INDEX.HTML", "/index.html"},
      {"/app.css", "/app.css"},
      {"/pro%62e.html", "/probe.html"},
  };
  for (const Case& c : cases) {
    auto served = serve_page(assets, c.path, policy, counting());
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }
  // Without a launcher page there is nothing left to fall back to, so the result is empty.
  MapAssets empty;
  EXPECT_FALSE(serve_page(empty, "/", policy, counting()));
}

TEST(ServePage, TheLauncherGetsAFreshStyleNonceInPageAndHeader) {
  const MapAssets assets = shell_pages();
  auto served = serve_page(assets, "/", std::string(kPolicy), counting());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->content_type, "text/html");
  EXPECT_EQ(body_of(*served), "<style nonce=\"1\">p{}</style><script>launch()</script>");
  ASSERT_TRUE(served->content_security_policy);
  // The nonce in the header is the one in the body, and it follows the configured sources. The
  // launcher's script hash goes to script-src in the same pass.
  EXPECT_EQ(*served->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-launcher='; "
            "style-src 'self' 'unsafe-inline' 'nonce-1'; img-src 'self' data:");
}

TEST(ServePage, EachResponseHasItsOwnNonceFromTheRandomSource) {
  const MapAssets assets = shell_pages();
  std::set<std::string> nonces;
  for (int i = 0; i < 8; ++i) {
    auto served = serve_page(assets, "/index.html", std::string(kPolicy), random_u64);
    ASSERT_TRUE(served);
    const std::string body = body_of(*served);
    EXPECT_EQ(body.find("__VORLAN_"), std::string::npos) << body;
    // The 7 is the length of nonce=" itself: found at index 7 in the launcher's body, it puts the
    // start of the value at 14, and the value runs up to the next quote.
    const std::size_t start = body.find("nonce=\"") + 7;
    const std::string nonce = body.substr(start, body.find('"', start) - start);
    const CspPolicy policy = parse_csp(*served->content_security_policy);
    const CspPolicyDirective* style = directive(policy, "style-src");
    ASSERT_NE(style, nullptr);
    // The nonce is the last source because the launcher has no style hash that would follow it.
    EXPECT_EQ(style->sources.back(), "'nonce-" + nonce + "'");
    nonces.insert(nonce);
  }
  // The set drops duplicates, so a size of 8 means that no two responses shared a nonce.
  EXPECT_EQ(nonces.size(), 8u);
}

TEST(ServePage, APageWithoutNoncePlaceholdersKeepsItsConfiguredStyleDirective) {
  const MapAssets assets = shell_pages();
  auto served = serve_page(assets, "/probe.html", std::string(kPolicy), counting());
  ASSERT_TRUE(served);
  // A nonce in style-src would make browsers ignore 'unsafe-inline' there, so a page that has no
  // placeholder must not get one. Its script hash is still added.
  EXPECT_EQ(*served->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-probe='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:");
  EXPECT_EQ(served->content_security_policy->find("nonce"), std::string::npos);
}

TEST(ServePage, SourcesGoToTheirOwnDirective) {
  MapAssets assets;
  assets.pages["/index.html"] =
      "<script nonce=\"__VORLAN_SCRIPT_NONCE__\"></script><script "
      "nonce=\"__VORLAN_SCRIPT_NONCE__\"></script><style nonce=\"__VORLAN_STYLE_NONCE__\"></style>";
  // The style hash is listed first on purpose: the directive stored with each hash decides where
  // it goes, not its place in the list.
  assets.hashes["/index.html"] = {CspHash{CspDirective::style, "'sha256-style='"},
                                  CspHash{CspDirective::script, "'sha256-script='"}};
  struct Case {
    const char* configured;
    const char* served;
  };
  // Each placeholder draws a nonce of its own, so the two scripts get 1 and 2 and the style gets
  // 3. Within a directive the nonces come before the hashes, and a source that is already
  // configured, such as 'sha256-style=' in the second case, is not written twice.
  const Case cases[] = {
      // Both directives are missing: they are added, with 'self' first.
      {"default-src 'none'",
       "default-src 'none'; script-src 'self' 'nonce-1' 'nonce-2' 'sha256-script='; "
       "style-src 'self' 'nonce-3' 'sha256-style='"},
      // A directive without 'self' gets it after its own sources; names compare without case.
      {"SCRIPT-SRC https:; style-src 'self' 'sha256-style='",
       "SCRIPT-SRC https: 'self' 'nonce-1' 'nonce-2' 'sha256-script='; "
       "style-src 'self' 'sha256-style=' 'nonce-3'"},
  };
  for (const Case& c : cases) {
    auto served = serve_page(assets, "/", std::string(c.configured), counting());
    ASSERT_TRUE(served);
    EXPECT_EQ(*served->content_security_policy, c.served) << c.configured;
    EXPECT_EQ(
        body_of(*served),
        "<script nonce=\"1\"></script><script nonce=\"2\"></script><style nonce=\"3\"></style>");
  }
}

TEST(ServePage, WithoutAConfiguredPolicyNoHeaderIsSent) {
  const MapAssets assets = shell_pages();
  auto served = serve_page(assets, "/", std::nullopt, counting());
  ASSERT_TRUE(served);
  EXPECT_FALSE(served->content_security_policy);
  // The placeholders are filled even when no policy names the nonces, so the marker text never
  // reaches the window.
  EXPECT_EQ(body_of(*served).find("__VORLAN_"), std::string::npos);
}

TEST(ServePage, OtherAssetsAreServedAsStored) {
  MapAssets assets = shell_pages();
  // The placeholder and the byte 0xff, which is not valid UTF-8, would both be changed if a
  // stylesheet were treated as a page.
  assets.pages["/app.css"] = "p{} /* __VORLAN_STYLE_NONCE__ \xff */";
  auto served = serve_page(assets, "/app.css", std::string(kPolicy), counting());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->content_type, "text/css");
  EXPECT_EQ(body_of(*served), assets.pages["/app.css"]);
  EXPECT_FALSE(served->content_security_policy);
}

TEST(ServePage, InvalidUtf8InAPageIsReplaced) {
  MapAssets assets;
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  // The expected text below is split for the same reason.
  assets.pages["/index.html"] =
      "a\xff"
      "b";
  auto served = serve_page(assets, "/", std::nullopt, counting());
  ASSERT_TRUE(served);
  // The bytes ef bf bd are U+FFFD, the replacement character, in UTF-8.
  EXPECT_EQ(body_of(*served),
            "a\xef\xbf\xbd"
            "b");
}

// Every response served as HTML carries the policy and has its nonces filled, whatever the
// extension that made it HTML.
TEST(ServePage, EveryHtmlResponseGetsThePolicyAndItsNonces) {
  MapAssets assets;
  const std::string page = "<script nonce=\"__VORLAN_SCRIPT_NONCE__\">go()</script>";
  assets.pages["/old.htm"] = page;
  assets.pages["/new.html"] = page;
  // The path /new has no extension itself; it becomes HTML through the key /new.html that it
  // resolves to.
  for (const char* path : {"/old.htm", "/new.html", "/new"}) {
    auto served = serve_page(assets, path, std::string(kPolicy), counting());
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->content_type, "text/html") << path;
    EXPECT_EQ(body_of(*served), "<script nonce=\"1\">go()</script>") << path;
    ASSERT_TRUE(served->content_security_policy) << path;
    const CspPolicy policy = parse_csp(*served->content_security_policy);
    const CspPolicyDirective* scripts = directive(policy, "script-src");
    ASSERT_NE(scripts, nullptr) << path;
    // The list is exact: these assets have no hashes, so only the nonce joins 'self'.
    EXPECT_EQ(scripts->sources, (std::vector<std::string>{"'self'", "'nonce-1'"})) << path;
  }
}

// The own scheme answers its own origin's requests and the loads for the window (its main document
// and what an own page shown there loads); a request that would let another origin read an own page
// carries that origin, and one that would show it in another origin's frame (or use it as that
// origin's script or image) is not for the window: both are refused.
TEST(PageRequestAdmitted, OwnOriginAndLoadsForTheWindow) {
  struct Case {
    std::string origin;
    bool for_the_window;
    bool admitted;
  };
  // The flag decides only when the origin is empty. Any other origin must equal the own one
  // exactly, since a prefix match would let the look-alike and the other port through.
  const Case cases[] = {
      {"", true, true},                              // the window's own navigation
      {"", false, false},                            // a frame, a script or an image of any page
      {"vorlan://localhost", false, true},           // an own page's fetch
      {"http://127.0.0.1:8765", false, false},       // an XHR of a remote page, synchronous or not
      {"http://127.0.0.1:8765", true, false},        // never, whatever else holds
      {"null", false, false},                        // a sandboxed frame
      {"vorlan://localhost.example", false, false},  // a look-alike
      {"vorlan://localhost:1", false, false},        // another port
      {"VORLAN://LOCALHOST", false, false},          // the engine writes origins in lower case
  };
  for (const Case& one : cases) {
    EXPECT_EQ(page_request_admitted(one.origin, one.for_the_window), one.admitted)
        << one.origin << (one.for_the_window ? " for the window" : " for another page");
  }
}

TEST(Csp, ParseAndSerializeKeepTheDirectivesInOrder) {
  // Empty parts between semicolons are dropped, and a tab separates sources as a space does.
  // Writing the policy back gives single spaces and no trailing semicolon.
  const CspPolicy policy = parse_csp("  default-src 'self' ;; script-src\t'self'  x: ;");
  ASSERT_EQ(policy.size(), 2u);
  EXPECT_EQ(policy[1].name, "script-src");
  EXPECT_EQ(policy[1].sources, (std::vector<std::string>{"'self'", "x:"}));
  EXPECT_EQ(serialize_csp(policy), "default-src 'self'; script-src 'self' x:");
}

TEST(ContentType, FromTheExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/a.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/manifest.json"), "application/json");
  // A name without an extension gets the type for plain bytes.
  EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace vorlan::webview

/*
 * Checks how an origin is derived from a parsed URL, written as text and compared. Most tests go
 * through origin(), which parses and derives in one step. For nested blob URLs the expected answer
 * is not written down but computed by origin_by_the_rule(), a plain loop that parses level by
 * level and serves as the reference.
 */
#include "url/origin.h"

#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace vorlan::url {
namespace {

// Only for input that parses: the expectation reports a failure but does not return, and the next
// line needs a value.
Origin origin(const char* input) {
  auto url = parse_url(input);
  EXPECT_TRUE(url.has_value()) << input;
  return origin_of(*url);
}

// The ports 443, 80 and 21 go because they are the defaults of their schemes, while 444 stays for
// wss. User name, password, path, query and fragment are not part of an origin. A blob URL takes
// the origin of the URL in its path.
TEST(Origin, SerialisesTupleOriginsWithoutTheDefaultPort) {
  EXPECT_EQ(serialize_origin(origin("HTTPS://App.Example:443/field/?q=1#top")),
            "https://app.example");
  EXPECT_EQ(serialize_origin(origin("http://localhost:5173")), "http://localhost:5173");
  EXPECT_EQ(serialize_origin(origin("http://u:p@127.0.0.1/x")), "http://127.0.0.1");
  EXPECT_EQ(serialize_origin(origin("https://bücher.example")), "https://xn--bcher-kva.example");
  EXPECT_EQ(serialize_origin(origin("http://[::1]:8080")), "http://[::1]:8080");
  EXPECT_EQ(serialize_origin(origin("ws://h:80/")), "ws://h");
  EXPECT_EQ(serialize_origin(origin("wss://h:444/")), "wss://h:444");
  EXPECT_EQ(serialize_origin(origin("ftp://h:21/")), "ftp://h");
  EXPECT_EQ(serialize_origin(origin("blob:https://app.example:443/uuid")), "https://app.example");
}

TEST(Origin, OtherSchemesHaveAnOpaqueOriginSerialisedAsNull) {
  // The last two are blob URLs without a tuple origin inside: "not a url" does not parse, and
  // about:blank is itself opaque.
  for (const char* input :
       {"about:blank", "data:text/plain,x", "file:///tmp/x", "vorlan://localhost/index.html",
        "blob:not a url", "blob:about:blank"}) {
    SCOPED_TRACE(input);
    const Origin o = origin(input);
    EXPECT_TRUE(is_opaque(o));
    EXPECT_EQ(serialize_origin(o), "null");
  }
}

// The blob rule as written: parse the serialized path again at every level of nesting.
std::string origin_by_the_rule(const char* input) {
  // A text of its own for input that is no URL at all, so that the test can tell a bad case from
  // the valid answer "null".
  auto url = parse_url(input);
  if (!url) return "not a URL";
  while (url->scheme == "blob") {
    url = parse_url(serialize_path(*url));
    if (!url) return "null";
  }
  return serialize_origin(origin_of(*url));
}

// The cases put spaces, tabs, newlines and capitals between the levels, because each new parse
// trims or normalises them. Others only look like a further level, such as "blobx:" and "%62lob:",
// and must not be unwrapped.
TEST(Origin, NestedBlobUrlsGiveWhatTheRuleGives) {
  for (const char* input : {
           "blob:blob:https://app.example/uuid",
           "BLOB:Blob:bLoB:https://app.example:8443/x",
           "blob: blob:  blob:https://app.example/",
           "blob:blob: https://app.example/ ",
           "blob:blob:https://app.example/ ?query#fragment",
           "blob:blob:\tblob:\nhttps://app.example/",
           "blob:blob:blob:",
           "blob:blob:/https://app.example/",
           "blob:blob://app.example/x",
           "blob:blob:blobx:https://app.example/",
           "blob:blob:blob https://app.example/",
           "blob:blob:%62lob:https://app.example/",
           "blob:blob:https://b\u00fccher.example/\u00e4",
           "blob:blob:data:text/plain,x",
           "blob:blob:about:blank",
       }) {
    SCOPED_TRACE(input);
    const std::string expected = origin_by_the_rule(input);
    ASSERT_NE(expected, "not a URL");
    EXPECT_EQ(serialize_origin(origin(input)), expected);
  }
}

// The answer for a long chain; that its cost grows only with the chain's length is measured by
// bench/url_origin.cpp (parsing the chain again at each level takes seconds).
TEST(Origin, ALongChainOfBlobUrlsGivesTheInnermostOrigin) {
  std::string input;
  // 20,000 levels make a prefix of 100,000 bytes.
  for (int i = 0; i < 20'000; ++i) input += "blob:";
  EXPECT_EQ(serialize_origin(origin((input + "https://server.example/").c_str())),
            "https://server.example");
  EXPECT_TRUE(is_opaque(origin((input + "not a url").c_str())));
}

TEST(Origin, TupleEqualityComparesSchemeHostKindAndPort) {
  EXPECT_EQ(origin("https://app.example/a"), origin("HTTPS://APP.example:443/b?c#d"));
  EXPECT_EQ(origin("http://127.0.0.1:80/"), origin("http://0x7f.0.0.1/"));
  EXPECT_EQ(origin("http://[::1]/"), origin("http://[0:0:0:0:0:0:0:1]/"));
  EXPECT_EQ(origin("blob:https://app.example/uuid"), origin("https://app.example/"));
  EXPECT_NE(origin("https://app.example/"), origin("http://app.example/"));
  EXPECT_NE(origin("https://app.example/"), origin("https://app.example:8443/"));
  EXPECT_NE(origin("https://app.example/"), origin("https://sub.app.example/"));
  EXPECT_NE(origin("http://localhost:5173/"), origin("http://localhost:5174/"));
  // The same text as a domain and as an address are hosts of different kinds.
  const Origin domain = TupleOrigin{"http", Domain{"127.0.0.1"}, 80};
  // The domain is built by hand because the parser reads this host as an IPv4 address and would
  // not give a Domain for it.
  EXPECT_NE(domain, origin("http://127.0.0.1/"));
}

// A copy keeps the identity, but deriving the origin again from the same text makes a new one.
// Code that must recognise an opaque origin later has to keep the Origin, not its URL.
TEST(Origin, AnOpaqueOriginEqualsOnlyItself) {
  const Origin first = origin("data:text/plain,x");
  const Origin copy = first;
  EXPECT_EQ(first, copy);
  EXPECT_NE(first, origin("data:text/plain,x"));
  EXPECT_NE(new_opaque_origin(), new_opaque_origin());
  EXPECT_NE(first, origin("https://app.example/"));
}

}  // namespace
}  // namespace vorlan::url

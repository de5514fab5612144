/*
 * Checks the URL parser from what it refuses to what it makes of valid input. Two tables drive the
 * first half: one pairs an input with its error and description, the other with its normalised
 * href, and a new case there is just a new row. The rest looks at the parsed pieces, the kind of
 * host, and whether an href parses back to an equal URL.
 */
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace vorlan::url {
namespace {

// The description is compared word for word, so a change to the wording of describe() has to be
// made here too.
struct FailureCase {
  const char* input;
  ParseError error;
  const char* description;
};

class ParseFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailure, CarriesItsKindAndDescription) {
  const auto& param = GetParam();
  const auto url = parse_url(param.input);
  // Stops here when the input parses, since error() may be read only when there is no value.
  ASSERT_FALSE(url.has_value()) << "parsed as " << serialize_url(*url);
  EXPECT_EQ(url.error(), param.error);
  EXPECT_EQ(describe(url.error()), param.description);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, ParseFailure,
    testing::Values(
        FailureCase{"https://", ParseError::empty_host, "empty host"},
        FailureCase{"http://user@/x", ParseError::empty_host, "empty host"},
        FailureCase{"http://:80/", ParseError::empty_host, "empty host"},
        FailureCase{"https://xn--a.example/", ParseError::invalid_international_domain_name,
                    "invalid international domain name"},
        FailureCase{"https://a\xE2\x80\x8D"
                    "b.example/",  // ZERO WIDTH JOINER between letters
                    ParseError::invalid_international_domain_name,
                    "invalid international domain name"},
        FailureCase{"https://app.example:99999", ParseError::invalid_port_number,
                    "invalid port number"},
        FailureCase{"https://app.example:8o", ParseError::invalid_port_number,
                    "invalid port number"},
        FailureCase{"http://1.2.3.256/", ParseError::invalid_ipv4_address, "invalid IPv4 address"},
        FailureCase{"http://0x1.2.3.4.5/", ParseError::invalid_ipv4_address,
                    "invalid IPv4 address"},
        FailureCase{"http://[::1/", ParseError::invalid_ipv6_address, "invalid IPv6 address"},
        FailureCase{"http://[1::2::3]/", ParseError::invalid_ipv6_address, "invalid IPv6 address"},
        FailureCase{"http://a<b/", ParseError::invalid_domain_character,
                    "invalid domain character"},
        FailureCase{"http://a%25b/", ParseError::invalid_domain_character,
                    "invalid domain character"},
        FailureCase{"foo://a b/", ParseError::invalid_domain_character, "invalid domain character"},
        FailureCase{"app.example", ParseError::relative_url_without_base,
                    "relative URL without a base"},
        FailureCase{"", ParseError::relative_url_without_base, "relative URL without a base"}));

// The path of a mailto URL is opaque, with no segments to resolve "x" against, so the parse fails
// as if no base had been given.
TEST(ParseFailureWithBase, RelativeReferenceAgainstAnOpaqueBaseHasNoBase) {
  const auto base = parse_url("mailto:someone@example.org");
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(parse_url("x", *base).error(), ParseError::relative_url_without_base);
  // Only a fragment may be added to an opaque path.
  EXPECT_EQ(serialize_url(parse_url("#top", *base).value()), "mailto:someone@example.org#top");
}

struct SerialisationCase {
  const char* input;
  const char* href;
};

// Shared by the two tables below; each row of either runs through the one test.
class Serialisation : public testing::TestWithParam<SerialisationCase> {};

// Server URLs the shell reads: scheme and host normalised, default port dropped, an empty path
// written as "/", query and fragment kept.
TEST_P(Serialisation, GivesTheNormalisedHref) {
  const auto url = parse_url(GetParam().input);
  // The message is built only when the check fails, which is when error() may be read.
  ASSERT_TRUE(url.has_value()) << describe(url.error());
  EXPECT_EQ(serialize_url(*url), GetParam().href);
}

// In "127.1" the last part fills the three remaining bytes, giving 127.0.0.1. "localhost:8080" is
// no server address: "localhost" is read as the scheme and "8080" as an opaque path, so it comes
// back unchanged. Code that wants a server has to look at the scheme as well.
INSTANTIATE_TEST_SUITE_P(
    ServerUrls, Serialisation,
    testing::Values(SerialisationCase{"HTTPS://App.Example:443", "https://app.example/"},
                    SerialisationCase{" \t https://app.example \n", "https://app.example/"},
                    SerialisationCase{"HTTP://LocalHost:5173", "http://localhost:5173/"},
                    SerialisationCase{"http://127.1:8080/app", "http://127.0.0.1:8080/app"},
                    SerialisationCase{"http://[0:0::1]:3000", "http://[::1]:3000/"},
                    SerialisationCase{"https://bücher.example/ä?ö#ü",
                                      "https://xn--bcher-kva.example/%C3%A4?%C3%B6#%C3%BC"},
                    SerialisationCase{"https://app.example/a/./b/../c", "https://app.example/a/c"},
                    SerialisationCase{"localhost:8080", "localhost:8080"},
                    SerialisationCase{"about:blank", "about:blank"}));

// An opaque path keeps its spaces, but one right before the query or the fragment is written
// "%20", so that it survives when they are taken away.
INSTANTIATE_TEST_SUITE_P(
    OpaquePathSpaces, Serialisation,
    testing::Values(SerialisationCase{"data:space ?query", "data:space%20?query"},
                    SerialisationCase{"data:space  #fragment", "data:space %20#fragment"},
                    SerialisationCase{"sc:a b?c d#e f", "sc:a b?c%20d#e%20f"},
                    SerialisationCase{"data:a b", "data:a b"},
                    SerialisationCase{"data:a \t?q", "data:a%20?q"}));

// ICU encodes a label of at most 1,000 code points; a longer one is refused, which the URL
// Standard itself would not do.
TEST(LongHostLabels, AreEncodedUpToWhatIcuTakes) {
  // Gives the serialised host or, when parsing fails, the error's description, so that both
  // outcomes compare as text.
  auto host_of = [](int letters) {
    std::string input = "http://";
    for (int i = 0; i < letters; ++i) input += "\u00fc";
    auto url = parse_url(input + ".de/");
    return url ? serialize_host(*url->host) : std::string(describe(url.error()));
  };
  const std::string longest = host_of(1000);
  // Only the two ends are checked: the prefix shows that the label was encoded, the suffix that
  // the next label was kept.
  EXPECT_TRUE(longest.starts_with("xn--")) << longest;
  EXPECT_TRUE(longest.ends_with(".de")) << longest;
  EXPECT_EQ(host_of(1001), "invalid international domain name");
}

TEST(UrlPieces, ReadsSchemeHostPortPathQueryAndFragment) {
  const auto url = parse_url("HTTPS://user:pw@App.Example:8443/field/?q=1#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "pw");
  ASSERT_TRUE(url->host.has_value());
  EXPECT_EQ(serialize_host(*url->host), "app.example");
  // The port is optional and compared as such, so a missing one fails here instead of being read.
  // 8443 is held because it is not the default of https.
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(serialize_path(*url), "/field/");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "top");
  // Leaves out "#top" only; the user name and password are still written.
  EXPECT_EQ(serialize_url(*url, /*exclude_fragment=*/true),
            "https://user:pw@app.example:8443/field/?q=1");
}

TEST(UrlPieces, HostKindsAreTold) {
  EXPECT_TRUE(std::holds_alternative<Ipv4Address>(*parse_url("http://0x7f.1/")->host));
  // 0x7f is the top byte and 1 fills the lower 24 bits: 0x7F000000 + 1.
  EXPECT_EQ(std::get<Ipv4Address>(*parse_url("http://0x7f.1/")->host).value, 0x7F000001u);
  EXPECT_TRUE(std::holds_alternative<Ipv6Address>(*parse_url("http://[::1]/")->host));
  EXPECT_TRUE(std::holds_alternative<Domain>(*parse_url("http://a.example/")->host));
  // "foo" is not one of the standard's special schemes, so the host stays opaque and keeps its
  // capitals, unlike the domain above.
  EXPECT_TRUE(std::holds_alternative<OpaqueHost>(*parse_url("foo://A.Example/")->host));
  EXPECT_EQ(serialize_host(*parse_url("foo://A.Example/")->host), "A.Example");
  EXPECT_TRUE(std::holds_alternative<EmptyHost>(*parse_url("file:///etc/hosts")->host));
  // No host at all differs from the empty host of a file URL: the optional itself is empty here,
  // so it must be checked before it is read.
  EXPECT_FALSE(parse_url("mailto:x@example.org")->host.has_value());
  EXPECT_TRUE(has_opaque_path(*parse_url("mailto:x@example.org")));
}

TEST(UrlPieces, ParsingTheHrefAgainGivesTheSameUrl) {
  for (const char* input : {"http://h/a/../../..//b", "web+x:/.//p", "HTTP://h:80/?#",
                            "foo://u:p@[::ffff:1.2.3.4]:0/a b?c d#e f", "file:///C|/x/../..",
                            "sc:\\../", "http://h/%2e%2E/x?%zz"}) {
    SCOPED_TRACE(input);
    const auto url = parse_url(input);
    ASSERT_TRUE(url.has_value());
    const auto again = parse_url(serialize_url(*url));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *url);
  }
}

}  // namespace
}  // namespace vorlan::url

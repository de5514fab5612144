// Runs every case of the URL Standard's conformance data (web-platform-tests urltestdata.json):
// the input, with its base when it has one, must fail where the case says so and otherwise give
// the expected href, origin and component getters.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "url/code_points.h"
#include "url/origin.h"
#include "url/url.h"

namespace vorlan::url {
namespace {

// A JSON reader just large enough for the data file: objects of strings, nulls and booleans in
// one array. A lone surrogate escape reads as U+FFFD, as the web's conversion to a scalar value
// string does (the data relies on it); the project's strict reader refuses such escapes.
class DataReader {
 public:
  explicit DataReader(std::string text) : text_(std::move(text)) {}

  // Each case as its members; strings only (null and booleans as "null", "true", "false").
  std::vector<std::map<std::string, std::string>> read_cases() {
    std::vector<std::map<std::string, std::string>> cases;
    expect('[');
    while (peek() != ']') {
      if (peek() == '"') {
        read_string();  // a comment
      } else {
        cases.push_back(read_object());
      }
      // The comma is taken when there is one but not demanded, so a missing or trailing comma
      // passes.
      if (peek() == ',') ++pos_;
    }
    return cases;
  }

 private:
  // Moves past white space and returns the next character without taking it. It throws at the end
  // of the text, which is what ends the loops that wait for a closing bracket when the data is cut
  // short. Not for use inside a string, where spaces count.
  char peek() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ >= text_.size()) throw std::runtime_error("unexpected end of the data");
    return text_[pos_];
  }

  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
    ++pos_;
  }

  // Reads one case and leaves the position after its closing brace. If a name comes twice, the
  // last value stays.
  std::map<std::string, std::string> read_object() {
    std::map<std::string, std::string> members;
    expect('{');
    while (peek() != '}') {
      std::string name = read_string();
      expect(':');
      if (peek() == '"') {
        members[name] = read_string();
      } else if (peek() == '[' || peek() == '{') {
        // The value is dropped and its name does not enter the map, so looking it up later with
        // at() would throw.
        skip_nested();
      } else {
        // peek() has already moved to the first letter of null, true or false. A number would give
        // an empty value here, and the next read_string() would then throw on its first digit.
        const std::size_t start = pos_;
        while (std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        members[name] = text_.substr(start, pos_ - start);
      }
      if (peek() == ',') ++pos_;
    }
    ++pos_;
    return members;
  }

  // Starts on an opening bracket and stops after the one that matches it. For {"a":["]"]} the
  // depth goes 1, 2, 1, 0: the bracket in quotes is taken by read_string() and not counted.
  void skip_nested() {
    int depth = 0;
    do {
      const char c = peek();
      if (c == '"') {
        read_string();
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') --depth;
      ++pos_;
    } while (depth > 0);
  }

  unsigned read_hex4() {
    const unsigned value = std::stoul(text_.substr(pos_, 4), nullptr, 16);
    pos_ += 4;
    return value;
  }

  // Reads from the opening quote to the closing one. The characters are fetched with at(), so a
  // string without an end throws instead of running past the text.
  std::string read_string() {
    expect('"');
    std::string out;
    for (;;) {
      const char c = text_.at(pos_++);
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char escape = text_.at(pos_++);
      switch (escape) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t unit = read_hex4();
          if (unit >= 0xD800 && unit <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
            const std::size_t saved = pos_;
            pos_ += 2;
            const char32_t low = read_hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The second escape is no low half, so it is left to be read again as a character of
              // its own, and the first becomes U+FFFD below.
              pos_ = saved;
            }
          }
          if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
          append_utf8(out, unit);
          break;
        }
        // A quote, a backslash and a slash stand for themselves; an unknown escape is not refused
        // but keeps its letter.
        default:
          out += escape;
          break;
      }
    }
  }

  std::string text_;
  std::size_t pos_ = 0;
};

// An empty query and a missing one both read as "", as the standard's search getter has it;
// hash_of() does the same for the fragment.
std::string search_of(const Url& url) {
  return url.query && !url.query->empty() ? "?" + *url.query : "";
}

std::string hash_of(const Url& url) {
  return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "";
}

std::string hostname_of(const Url& url) { return url.host ? serialize_host(*url.host) : ""; }

std::string port_of(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }

std::string host_of(const Url& url) {
  return url.port ? hostname_of(url) + ":" + port_of(url) : hostname_of(url);
}

// The text "null" is how read_object() hands on a JSON null, here meaning no base. A base that
// does not parse fails the case as a whole, and the kind of error is dropped because the data
// tells only that parsing fails.
std::optional<Url> parse_with_base(const std::string& input, const std::string& base) {
  if (base == "null") {
    auto url = parse_url(input);
    return url ? std::optional<Url>(*url) : std::nullopt;
  }
  auto base_url = parse_url(base);
  if (!base_url) return std::nullopt;
  auto url = parse_url(input, *base_url);
  return url ? std::optional<Url>(*url) : std::nullopt;
}

TEST(UrlConformance, EveryCaseOfTheStandardsDataPasses) {
  std::ifstream file(VORLAN_URL_TESTDATA, std::ios::binary);
  ASSERT_TRUE(file) << "cannot open " << VORLAN_URL_TESTDATA;
  std::stringstream text;
  text << file.rdbuf();
  const auto cases = DataReader(text.str()).read_cases();
  // Stops when the data or the reader gives another number of cases, so that a run over too few
  // cannot pass.
  ASSERT_EQ(cases.size(), 601u);

  int passed = 0;
  for (const auto& expected : cases) {
    const std::string& input = expected.at("input");
    const std::string& base = expected.at("base");
    SCOPED_TRACE("input \"" + input + "\" base \"" + base + "\"");
    const auto url = parse_with_base(input, base);
    // Only the presence of the member counts, not its value. Such a case has no components to
    // compare, hence the early continue.
    if (expected.contains("failure")) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << serialize_url(*url);
      passed += !url.has_value();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    const std::map<std::string, std::string> actual = {
        {"href", serialize_url(*url)},
        {"protocol", url->scheme + ":"},
        {"username", url->username},
        {"password", url->password},
        {"host", host_of(*url)},
        {"hostname", hostname_of(*url)},
        {"port", port_of(*url)},
        {"pathname", serialize_path(*url)},
        {"search", search_of(*url)},
        {"hash", hash_of(*url)},
        {"origin", serialize_origin(origin_of(*url))},
    };
    bool all_equal = true;
    for (const auto& [name, value] : actual) {
      // Some cases give no origin; without this check at() would throw for them.
      if (name == "origin" && !expected.contains("origin")) continue;
      EXPECT_EQ(value, expected.at(name)) << name;
      // The expectation reports a mismatch but returns nothing to count with, so the comparison is
      // made again here. The loop goes on, to report every differing component of a case.
      all_equal = all_equal && value == expected.at(name);
    }
    passed += all_equal;
  }
  std::printf("URL conformance data: %d passed of %zu\n", passed, cases.size());
  EXPECT_EQ(passed, static_cast<int>(cases.size()));
}

}  // namespace
}  // namespace vorlan::url

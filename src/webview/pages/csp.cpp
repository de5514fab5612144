/*
 * Turns a policy text into a list of directives, amends one directive with sources, and writes the
 * list back as text. The order of directives and sources survives the round trip, while runs of
 * white space and empty directives do not. Names are matched without regard to case but written as
 * they came.
 */
#include "webview/pages/csp.h"

#include <algorithm>

namespace vorlan::webview {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    // Trailing blanks leave i equal to start, which would otherwise add an empty word.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

bool same_name(std::string_view a, std::string_view b) {
  // Directive names are ASCII and compared without regard to case.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Sources are compared exactly, case included, because nonces and hashes are case-sensitive.
void add_once(std::vector<std::string>& sources, const std::string& source) {
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
}

}  // namespace

CspPolicy parse_csp(std::string_view text) {
  CspPolicy policy;
  std::size_t start = 0;
  // The bound includes text.size(): for "a;" the last round starts at 2, finds an empty piece and
  // drops it, then start becomes 3 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string> words = split_blanks(text.substr(start, end - start));
    if (!words.empty()) {
      CspPolicyDirective directive{std::move(words.front()), {}};
      directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                               std::make_move_iterator(words.end()));
      policy.push_back(std::move(directive));
    }
    start = end + 1;
  }
  return policy;
}

std::string serialize_csp(const CspPolicy& policy) {
  std::string text;
  for (const CspPolicyDirective& directive : policy) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const std::string& source : directive.sources) {
      text += ' ';
      text += source;
    }
  }
  return text;
}

// For "script-src x" with the nonce source 'nonce-7' the result is "script-src x 'self'
// 'nonce-7'". If a name occurs twice, the first directive is amended, which is also the one
// browsers obey.
void add_csp_sources(CspPolicy& policy, std::string_view directive_name,
                     const std::vector<std::string>& nonces,
                     const std::vector<std::string>& hashes) {
  if (nonces.empty() && hashes.empty()) return;
  auto found = std::find_if(policy.begin(), policy.end(), [&](const CspPolicyDirective& d) {
    return same_name(d.name, directive_name);
  });
  if (found == policy.end()) {
    policy.push_back(CspPolicyDirective{std::string(directive_name), {}});
    // push_back may have moved the elements, so the iterator is taken anew.
    found = policy.end() - 1;
  }
  std::vector<std::string>& sources = found->sources;
  add_once(sources, "'self'");
  for (const std::string& nonce : nonces) add_once(sources, nonce);
  for (const std::string& hash : hashes) add_once(sources, hash);
}

}  // namespace vorlan::webview

#pragma once

// Content security policies as ordered lists of directives, and the amendment of a policy with
// nonce and hash sources for one response. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vorlan::webview {

struct CspPolicyDirective {
  std::string name{};  // "script-src"
  std::vector<std::string> sources{};
};

using CspPolicy = std::vector<CspPolicyDirective>;

// Splits at ';', then at ASCII white space; empty directives are dropped, names and sources are
// kept as written.
CspPolicy parse_csp(std::string_view text);

// Directives joined by "; ", each its name and sources joined by " ".
std::string serialize_csp(const CspPolicy& policy);

// Adds sources to one directive: when `nonces` or `hashes` is not empty, the directive is appended
// if it is missing, gets "'self'" if it lacks it, then each nonce source, then each hash source
// (one that it already holds is not repeated). With neither, the policy stays as it is.
void add_csp_sources(CspPolicy& policy, std::string_view directive,
                     const std::vector<std::string>& nonces,
                     const std::vector<std::string>& hashes);

}  // namespace vorlan::webview

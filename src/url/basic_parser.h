#pragma once

// The basic URL parser with its state override, for the URL pattern canonicalisers that feed one
// component through it. Everyone else uses parse_url() from url/url.h.

#include <expected>
#include <optional>
#include <string_view>

#include "url/parse_error.h"
#include "url/url.h"

namespace vorlan::url {

// https://url.spec.whatwg.org/#concept-basic-url-parser (the states)
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Runs the basic URL parser over UTF-8 `input` into `url`. Without a state override `url` must be
// a new record and the input is first trimmed, as when the standard is not given a URL. With one,
// `url` is changed in place; success may then leave it partly unchanged, as the standard's
// "return" does. `base` may be null.
std::expected<void, ParseError> basic_url_parse(std::string_view input, const Url* base, Url& url,
                                                std::optional<State> state_override);

}  // namespace vorlan::url

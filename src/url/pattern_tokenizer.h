#pragma once

// The URL pattern tokenizer: https://urlpattern.spec.whatwg.org/#tokenizing
//
// Plain functions; any thread may call them.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::url {

enum class TokenType {
  open,            // "{"
  close,           // "}"
  regexp,          // "(...)"
  name,            // ":name"
  character,       // any other code point
  escaped_char,    // "\x"
  other_modifier,  // "?" or "+"
  asterisk,        // "*"
  end,
  invalid_char,  // only under the lenient policy
};

struct Token {
  TokenType type;
  std::size_t index;  // code point offset of the token in the input
  std::string value;  // UTF-8: the name without ":", the regexp without brackets, ...
};

// Strict refuses what the lenient policy turns into invalid-char tokens.
enum class TokenizePolicy { strict, lenient };

// Tokenizes UTF-8 `input`. The last token is always `end`. Under the strict policy a malformed
// input fails with a message naming the fault and its code point offset.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view input,
                                                        TokenizePolicy policy);

}  // namespace vorlan::url

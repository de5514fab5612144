#include "url/pattern_parser.h"

#include <optional>

#include "url/pattern_tokenizer.h"

namespace vorlan::url {

namespace {

constexpr std::string_view kFullWildcardRegexp = ".*";

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, std::string> run() {
    // 3. While parser's index is less than parser's token list's size:
    while (index_ < tokens_.size()) {
      // 1. Let char token be the result of running try to consume a token given parser and
      //    "char".
      const Token* char_token = try_consume(TokenType::character);
      // 2. Let name token be the result of running try to consume a token given parser and
      //    "name".
      const Token* name_token = try_consume(TokenType::name);
      // 3. Let regexp or wildcard token be the result of running try to consume a regexp or
      //    wildcard token given parser and name token.
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      // 4. If name token is not null or regexp or wildcard token is not null:
      if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
        // 1. Let prefix be the empty string.
        // 2. If char token is not null then set prefix to char token's value.
        std::string prefix = char_token != nullptr ? char_token->value : "";
        // 3. If prefix is not the empty string and not options's prefix code point: append
        //    prefix to the end of parser's pending fixed value; set prefix to the empty string.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        // 4. Run maybe add a part from the pending fixed value given parser.
        if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return fail(added);
        // 5. Let modifier token be the result of running try to consume a modifier token.
        const Token* modifier_token = try_consume_modifier();
        // 6. Run add a part given parser, prefix, name token, regexp or wildcard token, the
        //    empty string, and modifier token.
        if (auto added = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
            !added) {
          return fail(added);
        }
        // 7. Continue.
        continue;
      }
      // 5. Let fixed token be char token.
      const Token* fixed_token = char_token;
      // 6. If fixed token is null, then set fixed token to the result of running try to consume
      //    a token given parser and "escaped-char".
      if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_char);
      // 7. If fixed token is not null: append fixed token's value to parser's pending fixed
      //    value; continue.
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      // 8. Let open token be the result of running try to consume a token given parser and
      //    "open".
      // 9. If open token is not null:
      if (try_consume(TokenType::open) != nullptr) {
        // 1. Let prefix be the result of running consume text given parser.
        const std::string prefix = consume_text();
        // 2. Set name token to the result of running try to consume a token given parser and
        //    "name".
        name_token = try_consume(TokenType::name);
        // 3. Set regexp or wildcard token to the result of running try to consume a regexp or
        //    wildcard token given parser and name token.
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        // 4. Let suffix be the result of running consume text given parser.
        const std::string suffix = consume_text();
        // 5. Run consume a required token given parser and "close".
        if (try_consume(TokenType::close) == nullptr) {
          return std::unexpected(unexpected_token("a '{' group is not closed by '}'"));
        }
        // 6. Set modifier token to the result of running try to consume a modifier token.
        const Token* modifier_token = try_consume_modifier();
        // 7. Run add a part given parser, prefix, name token, regexp or wildcard token, suffix,
        //    and modifier token.
        if (auto added =
                add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
            !added) {
          return fail(added);
        }
        // 8. Continue.
        continue;
      }
      // 10. Run maybe add a part from the pending fixed value given parser.
      if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return fail(added);
      // 11. Run consume a required token given parser and "end".
      if (try_consume(TokenType::end) == nullptr) {
        return std::unexpected(unexpected_token("it cannot stand here"));
      }
    }
    // 4. Return parser's part list.
    return std::move(parts_);
  }

 private:
  static std::unexpected<std::string> fail(const std::expected<void, std::string>& result) {
    return std::unexpected(result.error());
  }

  std::string unexpected_token(const char* why) const {
    const Token& token = tokens_[index_];
    if (token.type == TokenType::end) return std::string(why) + " before the end";
    return "'" + token.value + "' at offset " + std::to_string(token.index) + ": " + why;
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume(TokenType type) {
    // 1. Assert: parser's index is less than parser's token list size.
    // 2. Let next token be parser's token list[parser's index].
    // 3. If next token's type is not type return null.
    if (tokens_[index_].type != type) return nullptr;
    // 4. Increment parser's index by 1.
    // 5. Return next token.
    return &tokens_[index_++];
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::other_modifier);
    return token != nullptr ? token : try_consume(TokenType::asterisk);
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
    return token;
  }

  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::character);
      if (token == nullptr) token = try_consume(TokenType::escaped_char);
      if (token == nullptr) return result;
      result += token->value;
    }
  }

  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  std::expected<void, std::string> maybe_add_part_from_pending_fixed_value() {
    // 1. If parser's pending fixed value is the empty string, then return.
    if (pending_fixed_value_.empty()) return {};
    // 2. Let encoded value be the result of running parser's encoding callback given parser's
    //    pending fixed value.
    auto encoded_value = encode_(pending_fixed_value_);
    if (!encoded_value) return std::unexpected(encoded_value.error());
    // 3. Set parser's pending fixed value to the empty string.
    pending_fixed_value_.clear();
    // 4. Let part be a new part whose type is "fixed-text", value is encoded value, and modifier
    //    is "none".
    // 5. Append part to parser's part list.
    parts_.push_back(
        Part{PartType::fixed_text, std::move(*encoded_value), PartModifier::none, "", "", ""});
    return {};
  }

  // https://urlpattern.spec.whatwg.org/#add-a-part
  std::expected<void, std::string> add_part(const std::string& prefix, const Token* name_token,
                                            const Token* regexp_or_wildcard_token,
                                            const std::string& suffix,
                                            const Token* modifier_token) {
    // 1. Let modifier be "none".
    PartModifier modifier = PartModifier::none;
    // 2. If modifier token is not null: "?" is "optional", "*" is "zero-or-more", "+" is
    //    "one-or-more".
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?") modifier = PartModifier::optional;
      if (modifier_token->value == "*") modifier = PartModifier::zero_or_more;
      if (modifier_token->value == "+") modifier = PartModifier::one_or_more;
    }
    // 3. If name token is null and regexp or wildcard token is null and modifier is "none":
    //    append prefix to the end of parser's pending fixed value; return.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
        modifier == PartModifier::none) {
      pending_fixed_value_ += prefix;
      return {};
    }
    // 4. Run maybe add a part from the pending fixed value given parser.
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return added;
    // 5. If name token is null and regexp or wildcard token is null:
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
      // 1. Assert: suffix is the empty string.
      // 2. If prefix is the empty string, then return.
      if (prefix.empty()) return {};
      // 3. Let encoded value be the result of running parser's encoding callback given prefix.
      auto encoded_value = encode_(prefix);
      if (!encoded_value) return std::unexpected(encoded_value.error());
      // 4. Let part be a new part whose type is "fixed-text", value is encoded value, and
      //    modifier is modifier.
      // 5. Append part to parser's part list.
      parts_.push_back(Part{PartType::fixed_text, std::move(*encoded_value), modifier, "", "", ""});
      // 6. Return.
      return {};
    }
    // 6. Let regexp value be the empty string.
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
      // 7. If regexp or wildcard token is null, then set regexp value to parser's segment
      //    wildcard regexp.
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
      // 8. Otherwise if regexp or wildcard token's type is "asterisk", then set regexp value to
      //    the full wildcard regexp value.
      regexp_value = kFullWildcardRegexp;
    } else {
      // 9. Otherwise set regexp value to regexp or wildcard token's value.
      regexp_value = regexp_or_wildcard_token->value;
    }
    // 10. Let type be "regexp".
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_regexp_) {
      // 11. If regexp value is parser's segment wildcard regexp: set type to "segment-wildcard"
      //     and regexp value to the empty string.
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      // 12. Otherwise if regexp value is the full wildcard regexp value: set type to
      //     "full-wildcard" and regexp value to the empty string.
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    // 13. Let name be the empty string.
    std::string name;
    if (name_token != nullptr) {
      // 14. If name token is not null, then set name to name token's value.
      name = name_token->value;
    } else {
      // 15. Otherwise, if regexp or wildcard token is not null: set name to parser's next
      //     numeric name, serialized; increment parser's next numeric name by 1.
      name = std::to_string(next_numeric_name_++);
    }
    // 16. If the result of running is a duplicate name given parser and name is true, then throw
    //     a TypeError.
    for (const Part& part : parts_) {
      if (part.name == name) return std::unexpected("the group name '" + name + "' is repeated");
    }
    // 17. Let encoded prefix be the result of running parser's encoding callback given prefix.
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    // 18. Let encoded suffix be the result of running parser's encoding callback given suffix.
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    // 19. Let part be a new part whose type is type, value is regexp value, modifier is modifier,
    //     name is name, prefix is encoded prefix, and suffix is encoded suffix.
    // 20. Append part to parser's part list.
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

}  // namespace

std::string segment_wildcard_regexp(const PatternOptions& options) {
  // 1. Let result be "[^".
  // 2. Append the result of running escape a regexp string given options's delimiter code point
  //    to the end of result.
  // 3. Append "]+?" to the end of result.
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                   const PatternOptions& options,
                                                                   const EncodingCallback& encode) {
  // 1. Let parser be a new pattern parser whose encoding callback is encoding callback and
  //    segment wildcard regexp is the result of running generate a segment wildcard regexp
  //    given options.
  // 2. Set parser's token list to the result of running tokenize given input and "strict".
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return std::unexpected(tokens.error());
  return PatternParser(std::move(*tokens), options, encode).run();
}

}  // namespace vorlan::url

#include "url/pattern_tokenizer.h"

#include <unicode/uchar.h>

#include "url/code_points.h"

namespace vorlan::url {

namespace {

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point: an identifier's code point.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy)
      : input_(decode_utf8(input)), policy_(policy) {}

  std::expected<std::vector<Token>, std::string> run() {
    // 1-3. Let tokenizer be a new tokenizer; set its input and policy.
    // 4. While tokenizer's index is less than tokenizer's input's code point length:
    while (index_ < input_.size()) {
      // 1. Run seek and get the next code point given tokenizer and tokenizer's index.
      seek_and_get_next_code_point(index_);
      // 2. If tokenizer's code point is U+002A (*): add a token with default length given
      //    tokenizer and "asterisk"; continue.
      if (code_point_ == '*') {
        add_token_with_default_length(TokenType::asterisk);
        continue;
      }
      // 3. If tokenizer's code point is U+002B (+) or U+003F (?): add a token with default length
      //    given tokenizer and "other-modifier"; continue.
      if (code_point_ == '+' || code_point_ == '?') {
        add_token_with_default_length(TokenType::other_modifier);
        continue;
      }
      // 4. If tokenizer's code point is U+005C (\):
      if (code_point_ == '\\') {
        // 1. If tokenizer's index is equal to tokenizer's input's code point length − 1: run
        //    process a tokenizing error given tokenizer, tokenizer's next index, and tokenizer's
        //    index; continue.
        if (index_ == input_.size() - 1) {
          if (auto error = process_tokenizing_error(next_index_, index_,
                                                    "a backslash at the end escapes nothing");
              !error) {
            return std::unexpected(error.error());
          }
          continue;
        }
        // 2. Let escaped index be tokenizer's next index.
        const std::size_t escaped_index = next_index_;
        // 3. Run get the next code point given tokenizer.
        get_next_code_point();
        // 4. Run add a token with default length given tokenizer, "escaped-char", tokenizer's
        //    next index, and escaped index; continue.
        add_token_with_default_length(TokenType::escaped_char, next_index_, escaped_index);
        continue;
      }
      // 5. If tokenizer's code point is U+007B ({): add "open"; continue.
      if (code_point_ == '{') {
        add_token_with_default_length(TokenType::open);
        continue;
      }
      // 6. If tokenizer's code point is U+007D (}): add "close"; continue.
      if (code_point_ == '}') {
        add_token_with_default_length(TokenType::close);
        continue;
      }
      // 7. If tokenizer's code point is U+003A (:):
      if (code_point_ == ':') {
        // 1. Let name position be tokenizer's next index.
        std::size_t name_position = next_index_;
        // 2. Let name start be name position.
        const std::size_t name_start = name_position;
        // 3. While name position is less than tokenizer's input's code point length: seek and
        //    get the next code point at name position; let valid code point be the result of
        //    is a valid name code point (first when name position is name start); if it is
        //    false, break; set name position to tokenizer's next index.
        while (name_position < input_.size()) {
          seek_and_get_next_code_point(name_position);
          if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
          name_position = next_index_;
        }
        // 4. If name position is less than or equal to name start: run process a tokenizing
        //    error given tokenizer, name start, and tokenizer's index; continue.
        if (name_position <= name_start) {
          if (auto error = process_tokenizing_error(
                  name_start, index_, "a colon must begin a named group, but no name follows it");
              !error) {
            return std::unexpected(error.error());
          }
          continue;
        }
        // 5. Run add a token with default length given tokenizer, "name", name position, and
        //    name start; continue.
        add_token_with_default_length(TokenType::name, name_position, name_start);
        continue;
      }
      // 8. If tokenizer's code point is U+0028 ((): read the regular expression group.
      if (code_point_ == '(') {
        if (auto regexp = add_regexp_token(); !regexp) return std::unexpected(regexp.error());
        continue;
      }
      // 9. Run add a token with default length given tokenizer and "char".
      add_token_with_default_length(TokenType::character);
    }
    // 5. Run add a token with default length given tokenizer, "end", tokenizer's index, and
    //    tokenizer's index.
    add_token_with_default_length(TokenType::end, index_, index_);
    // 6. Return tokenizer's token list.
    return std::move(tokens_);
  }

 private:
  // Step 8 of tokenize: "(" begins a regular expression group that runs to its matching ")".
  std::expected<void, std::string> add_regexp_token() {
    // 1. Let depth be 1.
    int depth = 1;
    // 2. Let regexp position be tokenizer's next index.
    std::size_t regexp_position = next_index_;
    // 3. Let regexp start be regexp position.
    const std::size_t regexp_start = regexp_position;
    // 4. Let error be false.
    const char* error = nullptr;
    // 5. While regexp position is less than tokenizer's input's code point length:
    while (regexp_position < input_.size()) {
      // 1. Run seek and get the next code point given tokenizer and regexp position.
      seek_and_get_next_code_point(regexp_position);
      // 2. If tokenizer's code point is not an ASCII code point: error.
      if (code_point_ > 0x7F) {
        error = "a regular expression group may hold only ASCII";
        break;
      }
      // 3. If regexp position equals regexp start and tokenizer's code point is U+003F (?):
      //    error.
      if (regexp_position == regexp_start && code_point_ == '?') {
        error = "a regular expression group may not begin with '?'";
        break;
      }
      // 4. If tokenizer's code point is U+005C (\):
      if (code_point_ == '\\') {
        // 1. If regexp position equals tokenizer's input's code point length − 1: error.
        if (regexp_position == input_.size() - 1) {
          error = "a backslash at the end escapes nothing";
          break;
        }
        // 2. Run get the next code point given tokenizer.
        get_next_code_point();
        // 3. If tokenizer's code point is not an ASCII code point: error.
        if (code_point_ > 0x7F) {
          error = "a regular expression group may hold only ASCII";
          break;
        }
        // 4. Set regexp position to tokenizer's next index; continue.
        regexp_position = next_index_;
        continue;
      }
      // 5. If tokenizer's code point is U+0029 ()): decrement depth by 1; if depth is 0: set
      //    regexp position to tokenizer's next index and break.
      if (code_point_ == ')') {
        if (--depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        // 6. Otherwise if tokenizer's code point is U+0028 ((): increment depth by 1; if regexp
        //    position equals the input's code point length − 1: error; let temporary position
        //    be tokenizer's next index; get the next code point; if it is not U+003F (?): error;
        //    set tokenizer's next index to temporary position.
        ++depth;
        if (regexp_position == input_.size() - 1) {
          error = "a regular expression group is not closed";
          break;
        }
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != '?') {
          error = "a regular expression group may not hold a capturing group";
          break;
        }
        next_index_ = temporary_position;
      }
      // 7. Set regexp position to tokenizer's next index.
      regexp_position = next_index_;
    }
    // 6. If error is true: run process a tokenizing error given tokenizer, regexp start, and
    //    tokenizer's index; continue.
    if (error != nullptr) return process_tokenizing_error(regexp_start, index_, error);
    // 7. If depth is not zero: run process a tokenizing error given tokenizer, regexp start, and
    //    tokenizer's index; continue.
    if (depth != 0) {
      return process_tokenizing_error(regexp_start, index_,
                                      "a regular expression group is not closed");
    }
    // 8. Let regexp length be regexp position − regexp start − 1.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    // 9. If regexp length is zero: run process a tokenizing error given tokenizer, regexp start,
    //    and tokenizer's index; continue.
    if (regexp_length == 0) {
      return process_tokenizing_error(regexp_start, index_, "a regular expression group is empty");
    }
    // 10. Run add a token given tokenizer, "regexp", regexp position, regexp start, and regexp
    //     length.
    add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    return {};
  }

  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next_code_point() { code_point_ = input_[next_index_++]; }

  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(
        Token{type, index_,
              encode_utf8(std::u32string_view(input_).substr(value_position, value_length))});
    index_ = next_position;
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  std::expected<void, std::string> process_tokenizing_error(std::size_t next_position,
                                                            std::size_t value_position,
                                                            const char* what) {
    // 1. If tokenizer's policy is "strict", then throw a TypeError.
    if (policy_ == TokenizePolicy::strict) {
      return std::unexpected(std::string(what) + " (at offset " + std::to_string(value_position) +
                             ")");
    }
    // 2. Assert: tokenizer's policy is "lenient".
    // 3. Run add a token with default length given tokenizer, "invalid-char", next position, and
    //    value position.
    add_token_with_default_length(TokenType::invalid_char, next_position, value_position);
    return {};
  }

  std::u32string input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

}  // namespace

std::expected<std::vector<Token>, std::string> tokenize(std::string_view input,
                                                        TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace vorlan::url

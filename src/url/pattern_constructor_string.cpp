#include "url/pattern_constructor_string.h"

#include <vector>

#include "url/code_points.h"
#include "url/pattern_canonicalize.h"
#include "url/pattern_component.h"
#include "url/pattern_tokenizer.h"

namespace vorlan::url {

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class ParserState {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done,
};

std::optional<Component> component_of(ParserState state) {
  switch (state) {
    case ParserState::protocol:
      return Component::protocol;
    case ParserState::username:
      return Component::username;
    case ParserState::password:
      return Component::password;
    case ParserState::hostname:
      return Component::hostname;
    case ParserState::port:
      return Component::port;
    case ParserState::pathname:
      return Component::pathname;
    case ParserState::search:
      return Component::search;
    case ParserState::hash:
      return Component::hash;
    case ParserState::init:
    case ParserState::authority:
    case ParserState::done:
      break;
  }
  return std::nullopt;
}

template <class... States>
bool is_one_of(ParserState state, States... states) {
  return ((state == states) || ...);
}

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  std::expected<ComponentStrings, std::string> run() {
    // 2. While parser's token index is less than parser's token list size:
    while (token_index_ < tokens_.size()) {
      // 1. Set parser's token increment to 1.
      token_increment_ = 1;
      // 2. If parser's token list[parser's token index]'s type is "end" then:
      if (tokens_[token_index_].type == TokenType::end) {
        // 1. If parser's state is "init":
        if (state_ == ParserState::init) {
          // 1. Run rewind given parser.
          rewind();
          if (is_hash_prefix()) {
            // 2. If the result of running is a hash prefix given parser is true, then run change
            //    state given parser, "hash" and 1.
            change_state(ParserState::hash, 1);
          } else if (is_search_prefix()) {
            // 3. Otherwise if the result of running is a search prefix given parser is true,
            //    then run change state given parser, "search" and 1.
            change_state(ParserState::search, 1);
          } else {
            // 4. Otherwise: run change state given parser, "pathname" and 0.
            change_state(ParserState::pathname, 0);
          }
          // 5. Increment parser's token index by parser's token increment.
          token_index_ += token_increment_;
          // 6. Continue.
          continue;
        }
        // 2. If parser's state is "authority": run rewind and set state given parser, and
        //    "hostname"; increment parser's token index by parser's token increment; continue.
        if (state_ == ParserState::authority) {
          rewind_and_set_state(ParserState::hostname);
          token_index_ += token_increment_;
          continue;
        }
        // 3. Run change state given parser, "done" and 0.
        change_state(ParserState::done, 0);
        // 4. Break.
        break;
      }
      // 3. If the result of running is a group open given parser is true: increment parser's
      //    group depth by 1; increment parser's token index by parser's token increment;
      //    continue.
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      // 4. If parser's group depth is greater than 0:
      if (group_depth_ > 0) {
        // 1. If the result of running is a group close given parser is true, then decrement
        //    parser's group depth by 1.
        if (tokens_[token_index_].type == TokenType::close) {
          --group_depth_;
        } else {
          // 2. Otherwise: increment parser's token index by parser's token increment; continue.
          token_index_ += token_increment_;
          continue;
        }
      }
      // 5. Switch on parser's state and run the associated steps.
      if (auto switched = run_state(); !switched) return std::unexpected(switched.error());
      // 6. Increment parser's token index by parser's token increment.
      token_index_ += token_increment_;
    }
    // 3. If parser's result contains "hostname" and not "port", then set parser's result["port"]
    //    to the empty string.
    if (result(Component::hostname) && !result(Component::port)) result(Component::port) = "";
    // 4. Return parser's result.
    return result_;
  }

 private:
  std::expected<void, std::string> run_state() {
    switch (state_) {
      case ParserState::init:
        // 1. If the result of running is a protocol suffix given parser is true: run rewind and
        //    set state given parser and "protocol".
        if (is_protocol_suffix()) rewind_and_set_state(ParserState::protocol);
        break;
      case ParserState::protocol:
        // 1. If the result of running is a protocol suffix given parser is true:
        if (is_protocol_suffix()) {
          // 1. Run compute protocol matches a special scheme flag given parser.
          if (auto computed = compute_protocol_matches_special_scheme(); !computed) {
            return computed;
          }
          // 2. Let next state be "pathname".
          ParserState next_state = ParserState::pathname;
          // 3. Let skip be 1.
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            // 4. If the result of running next is authority slashes given parser is true: set
            //    next state to "authority"; set skip to 3.
            next_state = ParserState::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            // 5. Otherwise if parser's protocol matches a special scheme flag is true, then set
            //    next state to "authority".
            next_state = ParserState::authority;
          }
          // 6. Run change state given parser, next state, and skip.
          change_state(next_state, skip);
        }
        break;
      case ParserState::authority:
        if (is_identity_terminator()) {
          // 1. If the result of running is an identity terminator given parser is true, then
          //    run rewind and set state given parser and "username".
          rewind_and_set_state(ParserState::username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          // 2. Otherwise if any of the following are true: is a pathname start; is a search
          //    prefix; is a hash prefix; then run rewind and set state given parser and
          //    "hostname".
          rewind_and_set_state(ParserState::hostname);
        }
        break;
      case ParserState::username:
        if (is_password_prefix()) {
          // 1. If the result of running is a password prefix given parser is true, then run
          //    change state given parser, "password", and 1.
          change_state(ParserState::password, 1);
        } else if (is_identity_terminator()) {
          // 2. Otherwise if the result of running is an identity terminator given parser is
          //    true, then run change state given parser, "hostname", and 1.
          change_state(ParserState::hostname, 1);
        }
        break;
      case ParserState::password:
        // 1. If the result of running is an identity terminator given parser is true, then run
        //    change state given parser, "hostname", and 1.
        if (is_identity_terminator()) change_state(ParserState::hostname, 1);
        break;
      case ParserState::hostname:
        if (is_ipv6_open()) {
          // 1. If the result of running is an IPv6 open given parser is true, then increment
          //    parser's hostname IPv6 bracket depth by 1.
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          // 2. Otherwise if the result of running is an IPv6 close given parser is true, then
          //    decrement parser's hostname IPv6 bracket depth by 1.
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          // 3. Otherwise if the result of running is a port prefix given parser is true and
          //    parser's hostname IPv6 bracket depth is zero, then run change state given parser,
          //    "port", and 1.
          change_state(ParserState::port, 1);
        } else if (is_pathname_start()) {
          // 4. Otherwise if the result of running is a pathname start given parser is true,
          //    then run change state given parser, "pathname", and 0.
          change_state(ParserState::pathname, 0);
        } else if (is_search_prefix()) {
          // 5. Otherwise if the result of running is a search prefix given parser is true, then
          //    run change state given parser, "search", and 1.
          change_state(ParserState::search, 1);
        } else if (is_hash_prefix()) {
          // 6. Otherwise if the result of running is a hash prefix given parser is true, then
          //    run change state given parser, "hash", and 1.
          change_state(ParserState::hash, 1);
        }
        break;
      case ParserState::port:
        if (is_pathname_start()) {
          // 1. If the result of running is a pathname start given parser is true, then run
          //    change state given parser, "pathname", and 0.
          change_state(ParserState::pathname, 0);
        } else if (is_search_prefix()) {
          // 2. Otherwise if the result of running is a search prefix given parser is true, then
          //    run change state given parser, "search", and 1.
          change_state(ParserState::search, 1);
        } else if (is_hash_prefix()) {
          // 3. Otherwise if the result of running is a hash prefix given parser is true, then
          //    run change state given parser, "hash", and 1.
          change_state(ParserState::hash, 1);
        }
        break;
      case ParserState::pathname:
        if (is_search_prefix()) {
          // 1. If the result of running is a search prefix given parser is true, then run
          //    change state given parser, "search", and 1.
          change_state(ParserState::search, 1);
        } else if (is_hash_prefix()) {
          // 2. Otherwise if the result of running is a hash prefix given parser is true, then
          //    run change state given parser, "hash", and 1.
          change_state(ParserState::hash, 1);
        }
        break;
      case ParserState::search:
        // 1. If the result of running is a hash prefix given parser is true, then run change
        //    state given parser, "hash", and 1.
        if (is_hash_prefix()) change_state(ParserState::hash, 1);
        break;
      case ParserState::hash:
        // 1. Do nothing.
        break;
      case ParserState::done:
        // 1. Assert: This step is never reached.
        break;
    }
    return {};
  }

  std::optional<std::string>& result(Component component) {
    return result_[static_cast<std::size_t>(component)];
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(ParserState new_state, std::size_t skip) {
    using enum ParserState;
    // 1. If parser's state is not "init", not "authority", and not "done", then set parser's
    //    result[parser's state] to the result of running make a component string given parser.
    if (auto component = component_of(state_)) result(*component) = make_component_string();
    // 2. If parser's state is not "init" and new state is not "done", then:
    if (state_ != init && new_state != done) {
      // 1. If parser's state is "protocol", "authority", "username", or "password"; new state is
      //    "port", "pathname", "search", or "hash"; and parser's result["hostname"] does not
      //    exist, then set parser's result["hostname"] to the empty string.
      if (is_one_of(state_, protocol, authority, username, password) &&
          is_one_of(new_state, port, pathname, search, hash) && !result(Component::hostname)) {
        result(Component::hostname) = "";
      }
      // 2. If parser's state is "protocol", "authority", "username", "password", "hostname", or
      //    "port"; new state is "search" or "hash"; and parser's result["pathname"] does not
      //    exist, then: set it to "/" when parser's protocol matches a special scheme flag is
      //    true, and to the empty string otherwise.
      if (is_one_of(state_, protocol, authority, username, password, hostname, port) &&
          is_one_of(new_state, search, hash) && !result(Component::pathname)) {
        result(Component::pathname) = protocol_matches_special_scheme_ ? "/" : "";
      }
      // 3. If parser's state is "protocol", "authority", "username", "password", "hostname",
      //    "port", or "pathname"; new state is "hash"; and parser's result["search"] does not
      //    exist, then set parser's result["search"] to the empty string.
      if (is_one_of(state_, protocol, authority, username, password, hostname, port, pathname) &&
          new_state == hash && !result(Component::search)) {
        result(Component::search) = "";
      }
    }
    // 3. Set parser's state to new state.
    state_ = new_state;
    // 4. Increment parser's token index by skip.
    token_index_ += skip;
    // 5. Set parser's component start to parser's token index.
    component_start_ = token_index_;
    // 6. Set parser's token increment to 0.
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(ParserState state) {
    rewind();
    state_ = state;
  }

  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }

  // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }

  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    // 1. If result of running is a non-special pattern char given parser, parser's token index
    //    and "?" is true, then return true.
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    // 2. If parser's token list[parser's token index]'s value is not "?", then return false.
    if (tokens_[token_index_].value != "?") return false;
    // 3. Let previous index be parser's token index − 1.
    // 4. If previous index is less than 0, then return true.
    if (token_index_ == 0) return true;
    // 5. Let previous token be the result of running get a safe token given parser and previous
    //    index.
    const Token& previous = safe_token(token_index_ - 1);
    // 6. If any of the following are true, then return false: previous token's type is "name",
    //    "regexp", "close", or "asterisk".
    // 7. Return true.
    return previous.type != TokenType::name && previous.type != TokenType::regexp &&
           previous.type != TokenType::close && previous.type != TokenType::asterisk;
  }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    // 1. Assert: parser's token index is less than parser's token list's size.
    // 2. Let token be parser's token list[parser's token index].
    const Token& token = tokens_[token_index_];
    // 3. Let component start token be the result of running get a safe token given parser and
    //    parser's component start.
    // 4. Let component start input index be component start token's index.
    const std::size_t start = safe_token(component_start_).index;
    // 5. Let end index be token's index.
    // 6. Return the code point substring from component start input index to end index within
    //    parser's input.
    return encode_utf8(std::u32string_view(input_).substr(start, token.index - start));
  }

  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  std::expected<void, std::string> compute_protocol_matches_special_scheme() {
    // 1. Let protocol string be the result of running make a component string given parser.
    const std::string protocol_string = make_component_string();
    // 2. Let protocol component be the result of compiling a component given protocol string,
    //    canonicalize a protocol, and default options.
    auto protocol_component = compile_component(protocol_string, canonicalize_protocol, {});
    if (!protocol_component) {
      return std::unexpected("the protocol \"" + protocol_string +
                             "\": " + protocol_component.error());
    }
    // 3. If the result of running protocol component matches a special scheme given protocol
    //    component is true, then set parser's protocol matches a special scheme flag to true.
    protocol_matches_special_scheme_ =
        protocol_component_matches_special_scheme(*protocol_component);
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  ComponentStrings result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  ParserState state_ = ParserState::init;
};

}  // namespace

std::expected<ComponentStrings, std::string> parse_constructor_string(std::string_view input) {
  // 1. Let parser be a new constructor string parser whose input is input and token list is the
  //    result of running tokenize given input and "lenient".
  auto tokens = tokenize(input, TokenizePolicy::lenient);
  if (!tokens) return std::unexpected(tokens.error());
  return ConstructorStringParser(decode_utf8(input), std::move(*tokens)).run();
}

}  // namespace vorlan::url

// The basic URL parser: https://url.spec.whatwg.org/#concept-basic-url-parser
//
// Every failure returns one ParseError; the comment at each names the standard's validation error
// and, where the standard has no matching description, why the kind chosen is the nearest.

#include <algorithm>
#include <cstddef>

#include "url/basic_parser.h"
#include "url/code_points.h"
#include "url/host.h"

namespace vorlan::url {

namespace {

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::u32string_view s) {
  // 1. Its length is greater than or equal to 2.
  // 2. Its first two code points are a Windows drive letter.
  // 3. Its length is 2 or its third code point is U+002F (/), U+005C (\), U+003F (?), or U+0023.
  if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

std::vector<std::string>& segments(Url& url) {
  return std::get<std::vector<std::string>>(url.path);
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(Url& url) {
  // 1. Assert: url does not have an opaque path.
  // 2. Let path be url's path.
  auto& path = segments(url);
  // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
  //    letter, then return.
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  // 4. Remove path's last item, if any.
  if (!path.empty()) path.pop_back();
}

}  // namespace

std::expected<void, ParseError> basic_url_parse(std::string_view raw_input, const Url* base,
                                                Url& url, std::optional<State> state_override) {
  std::u32string input = decode_utf8(raw_input);
  // 1. If url is not given: set url to a new URL; remove any leading and trailing C0 control or
  //    space from input.
  if (!state_override) {
    const auto first = std::find_if_not(input.begin(), input.end(), is_c0_control_or_space);
    input.erase(input.begin(), first);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.pop_back();
  }
  // 2-3. Remove all ASCII tab or newline from input.
  std::erase_if(input, is_ascii_tab_or_newline);
  // 4. Let state be state override if given, or scheme start state otherwise.
  State state = state_override.value_or(State::scheme_start);
  // 5. Set encoding to UTF-8. (Only UTF-8 is supported.)
  // 6. Let buffer be the empty string.
  std::string buffer;
  // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  // 8. Let pointer be a pointer for input.
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;

  auto remaining_starts_with = [&](std::u32string_view prefix) {
    return std::u32string_view(input)
        .substr(static_cast<std::size_t>(pointer + 1))
        .starts_with(prefix);
  };
  auto parse_host_buffer = [&]() { return parse_host(buffer, !is_special(url)); };

  // 9. Keep running the following state machine by switching on state. If after a run pointer
  //    points to the EOF code point, go to the next step. Otherwise, increase pointer by 1 and
  //    continue with the state machine.
  for (;;) {
    const char32_t c = pointer >= 0 && pointer < size ? input[pointer] : kEndOfInput;
    switch (state) {
      // https://url.spec.whatwg.org/#scheme-start-state
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme
          //    state.
          buffer += static_cast<char>(to_ascii_lower(c));
          state = State::scheme;
        } else if (!state_override) {
          // 2. Otherwise, if state override is not given, set state to no scheme state and
          //    decrease pointer by 1.
          state = State::no_scheme;
          --pointer;
        } else {
          // 3. Otherwise, return failure.
          // NOTE: only a scheme given through a state override gets here; no description
          // fits a bad scheme, and "relative URL without a base" is the nearest.
          return std::unexpected(ParseError::relative_url_without_base);
        }
        break;

      // https://url.spec.whatwg.org/#scheme-state
      case State::scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
          //    lowercased, to buffer.
          buffer += static_cast<char>(to_ascii_lower(c));
        } else if (c == ':') {
          // 2. Otherwise, if c is U+003A (:), then:
          // 1. If state override is given, then: return when the scheme change would cross
          //    between special and not special, when credentials or a port would meet "file",
          //    or when a "file" URL has an empty host.
          if (state_override) {
            if (is_special_scheme(url.scheme) != is_special_scheme(buffer)) return {};
            if ((includes_credentials(url) || url.port) && buffer == "file") return {};
            if (url.scheme == "file" && url.host && std::holds_alternative<EmptyHost>(*url.host)) {
              return {};
            }
          }
          // 2. Set url's scheme to buffer.
          url.scheme = buffer;
          // 3. If state override is given, then: if url's port is url's scheme's default port,
          //    then set url's port to null; return.
          if (state_override) {
            if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            return {};
          }
          // 4. Set buffer to the empty string.
          buffer.clear();
          if (url.scheme == "file") {
            // 5. If url's scheme is "file", then set state to file state.
            state = State::file;
          } else if (is_special(url) && base != nullptr && base->scheme == url.scheme) {
            // 6. Otherwise, if url is special, base is non-null, and base's scheme is url's
            //    scheme: set state to special relative or authority state.
            state = State::special_relative_or_authority;
          } else if (is_special(url)) {
            // 7. Otherwise, if url is special, set state to special authority slashes state.
            state = State::special_authority_slashes;
          } else if (remaining_starts_with(U"/")) {
            // 8. Otherwise, if remaining starts with an U+002F (/), set state to path or
            //    authority state and increase pointer by 1.
            state = State::path_or_authority;
            ++pointer;
          } else {
            // 9. Otherwise, set url's path to the empty string and set state to opaque path
            //    state.
            url.path = std::string();
            state = State::opaque_path;
          }
        } else if (!state_override) {
          // 3. Otherwise, if state override is not given, set buffer to the empty string, state
          //    to no scheme state, and start over (from the first code point in input).
          buffer.clear();
          state = State::no_scheme;
          pointer = -1;
        } else {
          // 4. Otherwise, return failure. (As in the scheme start state.)
          return std::unexpected(ParseError::relative_url_without_base);
        }
        break;

      // https://url.spec.whatwg.org/#no-scheme-state
      case State::no_scheme:
        if (base == nullptr || (has_opaque_path(*base) && c != '#')) {
          // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
          //    missing-scheme-non-relative-URL validation error, return failure.
          return std::unexpected(ParseError::relative_url_without_base);
        }
        if (has_opaque_path(*base) && c == '#') {
          // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to
          //    base's scheme, url's path to base's path, url's query to base's query, url's
          //    fragment to the empty string, and set state to fragment state.
          url.scheme = base->scheme;
          url.path = base->path;
          url.query = base->query;
          url.fragment = std::string();
          state = State::fragment;
        } else if (base->scheme != "file") {
          // 3. Otherwise, if base's scheme is not "file", set state to relative state and
          //    decrease pointer by 1.
          state = State::relative;
          --pointer;
        } else {
          // 4. Otherwise, set state to file state and decrease pointer by 1.
          state = State::file;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with(U"/")) {
          // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
          //    authority ignore slashes state and increase pointer by 1.
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state
          //    to relative state and decrease pointer by 1.
          state = State::relative;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case State::path_or_authority:
        if (c == '/') {
          // 1. If c is U+002F (/), then set state to authority state.
          state = State::authority;
        } else {
          // 2. Otherwise, set state to path state, and decrease pointer by 1.
          state = State::path;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#relative-state
      case State::relative:
        // 1. Assert: base's scheme is not "file".
        // 2. Set url's scheme to base's scheme.
        url.scheme = base->scheme;
        if (c == '/') {
          // 3. If c is U+002F (/), then set state to relative slash state.
          state = State::relative_slash;
        } else if (is_special(url) && c == '\\') {
          // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-solidus
          //    validation error, set state to relative slash state.
          state = State::relative_slash;
        } else {
          // 5. Otherwise:
          // 1. Set url's username to base's username, url's password to base's password, url's
          //    host to base's host, url's port to base's port, url's path to a clone of base's
          //    path, and url's query to base's query.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            // 2. If c is U+003F (?), then set url's query to the empty string, and state to
            //    query state.
            url.query = std::string();
            state = State::query;
          } else if (c == '#') {
            // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state
            //    to fragment state.
            url.fragment = std::string();
            state = State::fragment;
          } else if (c != kEndOfInput) {
            // 4. Otherwise, if c is not the EOF code point: set url's query to null, shorten
            //    url's path, set state to path state and decrease pointer by 1.
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --pointer;
          }
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case State::relative_slash:
        if (is_special(url) && (c == '/' || c == '\\')) {
          // 1. If url is special and c is U+002F (/) or U+005C (\), then set state to special
          //    authority ignore slashes state.
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          // 2. Otherwise, if c is U+002F (/), then set state to authority state.
          state = State::authority;
        } else {
          // 3. Otherwise, set url's username to base's username, url's password to base's
          //    password, url's host to base's host, url's port to base's port, state to path
          //    state, and then, decrease pointer by 1.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::path;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case State::special_authority_slashes:
        if (c == '/' && remaining_starts_with(U"/")) {
          // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
          //    authority ignore slashes state and increase pointer by 1.
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state
          //    to special authority ignore slashes state and decrease pointer by 1.
          state = State::special_authority_ignore_slashes;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case State::special_authority_ignore_slashes:
        // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
        //    decrease pointer by 1.
        // 2. Otherwise, special-scheme-missing-following-solidus validation error.
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#authority-state
      case State::authority:
        if (c == '@') {
          // 1. If c is U+0040 (@), then:
          // 1. Invalid-credentials validation error.
          // 2. If atSignSeen is true, then prepend "%40" to buffer.
          if (at_sign_seen) buffer.insert(0, "%40");
          // 3. Set atSignSeen to true.
          at_sign_seen = true;
          // 4. For each codePoint in buffer:
          for (char32_t code_point : decode_utf8(buffer)) {
            // 1. If codePoint is U+003A (:) and passwordTokenSeen is false, then set
            //    passwordTokenSeen to true and continue.
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            // 2. Let encodedCodePoints be the result of running UTF-8 percent-encode codePoint
            //    using the userinfo percent-encode set.
            // 3. If passwordTokenSeen is true, then append encodedCodePoints to url's password.
            // 4. Otherwise, append encodedCodePoints to url's username.
            append_percent_encoded(password_token_seen ? url.password : url.username, code_point,
                                   PercentEncodeSet::userinfo);
          }
          // 5. Set buffer to the empty string.
          buffer.clear();
        } else if (c == kEndOfInput || c == '/' || c == '?' || c == '#' ||
                   (is_special(url) && c == '\\')) {
          // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
          //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then:
          // 1. If atSignSeen is true and buffer is the empty string, host-missing validation
          //    error, return failure.
          if (at_sign_seen && buffer.empty()) return std::unexpected(ParseError::empty_host);
          // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty
          //    string, and set state to host state.
          pointer -= static_cast<std::ptrdiff_t>(code_point_length(buffer)) + 1;
          buffer.clear();
          state = State::host;
        } else {
          // 3. Otherwise, append c to buffer.
          append_utf8(buffer, c);
        }
        break;

      // https://url.spec.whatwg.org/#host-state
      case State::host:
      case State::hostname:
        if (state_override && url.scheme == "file") {
          // 1. If state override is given and url's scheme is "file", then decrease pointer by 1
          //    and set state to file host state.
          --pointer;
          state = State::file_host;
        } else if (c == ':' && !inside_brackets) {
          // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
          // 1. If buffer is the empty string, host-missing validation error, return failure.
          if (buffer.empty()) return std::unexpected(ParseError::empty_host);
          // 2. If state override is given and state override is hostname state, then return
          //    failure. (A port does not belong in a host name: "invalid port number".)
          if (state_override == State::hostname) {
            return std::unexpected(ParseError::invalid_port_number);
          }
          // 3. Let host be the result of host parsing buffer with url is not special.
          auto host = parse_host_buffer();
          // 4. If host is failure, then return failure.
          if (!host) return std::unexpected(host.error());
          // 5. Set url's host to host, buffer to the empty string, and state to port state.
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEndOfInput || c == '/' || c == '?' || c == '#' ||
                   (is_special(url) && c == '\\')) {
          // 3. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
          //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then decrease
          //    pointer by 1, and then:
          --pointer;
          // 1. If url is special and buffer is the empty string, host-missing validation error,
          //    return failure.
          if (is_special(url) && buffer.empty()) return std::unexpected(ParseError::empty_host);
          // 2. Otherwise, if state override is given, buffer is the empty string, and either url
          //    includes credentials or url's port is non-null, return.
          if (state_override && buffer.empty() && (includes_credentials(url) || url.port)) {
            return {};
          }
          // 3. Let host be the result of host parsing buffer with url is not special.
          auto host = parse_host_buffer();
          // 4. If host is failure, then return failure.
          if (!host) return std::unexpected(host.error());
          // 5. Set url's host to host, buffer to the empty string, and state to path start
          //    state.
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
          // 6. If state override is given, then return.
          if (state_override) return {};
        } else {
          // 4. Otherwise: if c is U+005B ([), then set insideBrackets to true; if c is U+005D
          //    (]), then set insideBrackets to false; append c to buffer.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          append_utf8(buffer, c);
        }
        break;

      // https://url.spec.whatwg.org/#port-state
      case State::port:
        if (is_ascii_digit(c)) {
          // 1. If c is an ASCII digit, append c to buffer.
          buffer += static_cast<char>(c);
        } else if (c == kEndOfInput || c == '/' || c == '?' || c == '#' ||
                   (is_special(url) && c == '\\') || state_override) {
          // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
          //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); or state override
          //    is given; then:
          // 1. If buffer is not the empty string:
          if (!buffer.empty()) {
            // 1. Let port be the mathematical integer value that is represented by buffer in
            //    radix-10 using ASCII digits for digits with values 0 through 9.
            // 2. If port is greater than 2^16 − 1, port-out-of-range validation error, return
            //    failure.
            std::uint32_t port = 0;
            for (char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              if (port > 0xFFFF) return std::unexpected(ParseError::invalid_port_number);
            }
            // 3. Set url's port to null, if port is url's scheme's default port; otherwise to
            //    port.
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            // 4. Set buffer to the empty string.
            buffer.clear();
            // 5. If state override is given, then return.
            if (state_override) return {};
          }
          // 2. If state override is given, then return failure.
          if (state_override) return std::unexpected(ParseError::invalid_port_number);
          // 3. Set state to path start state and decrease pointer by 1.
          state = State::path_start;
          --pointer;
        } else {
          // 3. Otherwise, port-invalid validation error, return failure.
          return std::unexpected(ParseError::invalid_port_number);
        }
        break;

      // https://url.spec.whatwg.org/#file-state
      case State::file:
        // 1. Set url's scheme to "file".
        url.scheme = "file";
        // 2. Set url's host to the empty string.
        url.host = EmptyHost{};
        if (c == '/' || c == '\\') {
          // 3. If c is U+002F (/) or U+005C (\), then set state to file slash state.
          state = State::file_slash;
        } else if (base != nullptr && base->scheme == "file") {
          // 4. Otherwise, if base is non-null and base's scheme is "file":
          // 1. Set url's host to base's host, url's path to a clone of base's path, and url's
          //    query to base's query.
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            // 2. If c is U+003F (?), then set url's query to the empty string and state to query
            //    state.
            url.query = std::string();
            state = State::query;
          } else if (c == '#') {
            // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state
            //    to fragment state.
            url.fragment = std::string();
            state = State::fragment;
          } else if (c != kEndOfInput) {
            // 4. Otherwise, if c is not the EOF code point:
            // 1. Set url's query to null.
            url.query.reset();
            if (!starts_with_windows_drive_letter(std::u32string_view(input).substr(pointer))) {
              // 2. If the code point substring from pointer to the end of input does not start
              //    with a Windows drive letter, then shorten url's path.
              shorten_path(url);
            } else {
              // 3. Otherwise: file-invalid-Windows-drive-letter validation error; set url's path
              //    to « ».
              segments(url).clear();
            }
            // 4. Set state to path state and decrease pointer by 1.
            state = State::path;
            --pointer;
          }
        } else {
          // 5. Otherwise, set state to path state, and decrease pointer by 1.
          state = State::path;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#file-slash-state
      case State::file_slash:
        if (c == '/' || c == '\\') {
          // 1. If c is U+002F (/) or U+005C (\), then set state to file host state.
          state = State::file_host;
        } else {
          // 2. Otherwise:
          // 1. If base is non-null and base's scheme is "file", then:
          if (base != nullptr && base->scheme == "file") {
            // 1. Set url's host to base's host.
            url.host = base->host;
            // 2. If the code point substring from pointer to the end of input does not start
            //    with a Windows drive letter and base's path[0] is a normalized Windows drive
            //    letter, then append base's path[0] to url's path.
            if (!starts_with_windows_drive_letter(std::u32string_view(input).substr(pointer)) &&
                !has_opaque_path(*base)) {
              const auto& base_path = std::get<std::vector<std::string>>(base->path);
              if (!base_path.empty() && is_normalized_windows_drive_letter(base_path[0])) {
                segments(url).push_back(base_path[0]);
              }
            }
          }
          // 2. Set state to path state, and decrease pointer by 1.
          state = State::path;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#file-host-state
      case State::file_host:
        if (c == kEndOfInput || c == '/' || c == '\\' || c == '?' || c == '#') {
          // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#),
          //    then decrease pointer by 1 and then:
          --pointer;
          if (!state_override && is_windows_drive_letter(buffer)) {
            // 1. If state override is not given and buffer is a Windows drive letter,
            //    file-invalid-Windows-drive-letter-host validation error, set state to path
            //    state. (buffer is kept for the path state.)
            state = State::path;
          } else if (buffer.empty()) {
            // 2. Otherwise, if buffer is the empty string, then: set url's host to the empty
            //    string; if state override is given, then return; set state to path start state.
            url.host = EmptyHost{};
            if (state_override) return {};
            state = State::path_start;
          } else {
            // 3. Otherwise, run these steps:
            // 1. Let host be the result of host parsing buffer with url is not special.
            auto host = parse_host_buffer();
            // 2. If host is failure, then return failure.
            if (!host) return std::unexpected(host.error());
            // 3. If host is "localhost", then set host to the empty string.
            if (*host == Host{Domain{"localhost"}}) *host = EmptyHost{};
            // 4. Set url's host to host.
            url.host = std::move(*host);
            // 5. If state override is given, then return.
            if (state_override) return {};
            // 6. Set buffer to the empty string and state to path start state.
            buffer.clear();
            state = State::path_start;
          }
        } else {
          // 2. Otherwise, append c to buffer.
          append_utf8(buffer, c);
        }
        break;

      // https://url.spec.whatwg.org/#path-start-state
      case State::path_start:
        if (is_special(url)) {
          // 1. If url is special, then: set state to path state; if c is neither U+002F (/) nor
          //    U+005C (\), then decrease pointer by 1.
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!state_override && c == '?') {
          // 2. Otherwise, if state override is not given and c is U+003F (?), set url's query to
          //    the empty string and state to query state.
          url.query = std::string();
          state = State::query;
        } else if (!state_override && c == '#') {
          // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's fragment
          //    to the empty string and state to fragment state.
          url.fragment = std::string();
          state = State::fragment;
        } else if (c != kEndOfInput) {
          // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not
          //    U+002F (/), then decrease pointer by 1.
          state = State::path;
          if (c != '/') --pointer;
        } else if (state_override && !url.host) {
          // 5. Otherwise, if state override is given and url's host is null, append the empty
          //    string to url's path.
          segments(url).emplace_back();
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::path:
        if (c == kEndOfInput || c == '/' || (is_special(url) && c == '\\') ||
            (!state_override && (c == '?' || c == '#'))) {
          // 1. If one of the following is true: c is the EOF code point or U+002F (/); url is
          //    special and c is U+005C (\); state override is not given and c is U+003F (?) or
          //    U+0023 (#); then:
          const bool slash = c == '/' || (is_special(url) && c == '\\');
          if (is_double_dot_segment(buffer)) {
            // 2. If buffer is a double-dot URL path segment, then: shorten url's path; if
            //    neither c is U+002F (/), nor url is special and c is U+005C (\), append the
            //    empty string to url's path.
            shorten_path(url);
            if (!slash) segments(url).emplace_back();
          } else if (is_single_dot_segment(buffer) && !slash) {
            // 3. Otherwise, if buffer is a single-dot URL path segment and if neither c is
            //    U+002F (/), nor url is special and c is U+005C (\), append the empty string to
            //    url's path.
            segments(url).emplace_back();
          } else if (!is_single_dot_segment(buffer)) {
            // 4. Otherwise, if buffer is not a single-dot URL path segment, then:
            // 1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
            //    letter, then replace the second code point in buffer with U+003A (:).
            if (url.scheme == "file" && segments(url).empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            // 2. Append buffer to url's path.
            segments(url).push_back(buffer);
          }
          // 5. Set buffer to the empty string.
          buffer.clear();
          if (c == '?') {
            // 6. If c is U+003F (?), then set url's query to the empty string and state to query
            //    state.
            url.query = std::string();
            state = State::query;
          }
          if (c == '#') {
            // 7. If c is U+0023 (#), then set url's fragment to the empty string and state to
            //    fragment state.
            url.fragment = std::string();
            state = State::fragment;
          }
        } else {
          // 2. Otherwise: (invalid URL units are validation errors only)
          // 3. UTF-8 percent-encode c using the path percent-encode set and append the result to
          //    buffer.
          append_percent_encoded(buffer, c, PercentEncodeSet::path);
        }
        break;

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
      case State::opaque_path:
        if (c == '?') {
          // 1. If c is U+003F (?), then set url's query to the empty string and state to query
          //    state.
          url.query = std::string();
          state = State::query;
        } else if (c == '#') {
          // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and
          //    state to fragment state.
          url.fragment = std::string();
          state = State::fragment;
        } else if (c == ' ') {
          // 3. Otherwise, if c is U+0020 SPACE:
          //    1. If remaining starts with U+003F (?) or U+0023 (#), then append "%20" to url's
          //       path.
          //    2. Otherwise, append U+0020 SPACE to url's path.
          std::get<std::string>(url.path) +=
              remaining_starts_with(U"?") || remaining_starts_with(U"#") ? "%20" : " ";
        } else if (c != kEndOfInput) {
          // 4. Otherwise, if c is not the EOF code point, UTF-8 percent-encode c using the C0
          //    control percent-encode set and append the result to url's path.
          append_percent_encoded(std::get<std::string>(url.path), c, PercentEncodeSet::c0_control);
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      case State::query:
        if ((!state_override && c == '#') || c == kEndOfInput) {
          // 2. If one of the following is true: state override is not given and c is U+0023
          //    (#); c is the EOF code point; then:
          // 1. Let queryPercentEncodeSet be the special-query percent-encode set if url is
          //    special; otherwise the query percent-encode set.
          const auto set =
              is_special(url) ? PercentEncodeSet::special_query : PercentEncodeSet::query;
          // 2. Percent-encode after encoding, given encoding, buffer, and queryPercentEncodeSet,
          //    and append the result to url's query.
          if (!url.query) url.query = std::string();
          for (char32_t code_point : decode_utf8(buffer)) {
            append_percent_encoded(*url.query, code_point, set);
          }
          // 3. Set buffer to the empty string.
          buffer.clear();
          // 4. If c is U+0023 (#), then set url's fragment to the empty string and state to
          //    fragment state.
          if (c == '#') {
            url.fragment = std::string();
            state = State::fragment;
          }
        } else if (c != kEndOfInput) {
          // 3. Otherwise, if c is not the EOF code point: append c to buffer.
          append_utf8(buffer, c);
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::fragment:
        // 1. If c is not the EOF code point: UTF-8 percent-encode c using the fragment
        //    percent-encode set and append the result to url's fragment.
        if (c != kEndOfInput) {
          if (!url.fragment) url.fragment = std::string();
          append_percent_encoded(*url.fragment, c, PercentEncodeSet::fragment);
        }
        break;
    }
    if (pointer == size) break;
    ++pointer;
  }
  // 10. Return url.
  return {};
}

std::expected<Url, ParseError> parse_url(std::string_view input) {
  Url url;
  auto parsed = basic_url_parse(input, nullptr, url, std::nullopt);
  if (!parsed) return std::unexpected(parsed.error());
  return url;
}

std::expected<Url, ParseError> parse_url(std::string_view input, const Url& base) {
  Url url;
  auto parsed = basic_url_parse(input, &base, url, std::nullopt);
  if (!parsed) return std::unexpected(parsed.error());
  return url;
}

}  // namespace vorlan::url

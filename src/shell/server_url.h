#pragma once

// Which server the shell hosts, and whether it accepts it.
//
// The one run-time setting is the environment variable VORLAN_URL. It is read once, at start-up;
// the outcome is fixed for the life of the process and a refusal does not stop the shell: the
// launcher page shows the message instead. Nothing here prints anything.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "url/url.h"

namespace vorlan::shell {

// A reserved example domain until the product has a server of its own, so that a start without
// VORLAN_URL ends on the launcher's offline panel.
inline constexpr std::string_view DEFAULT_SERVER_URL = "https://vorlan.example";

// A refusal shows the value that was set (and a scheme that was read from it) as typed, shortened
// when long, and never with a password: a URL that holds one is shown as its serialisation with
// the password replaced by kMaskedPassword; a value that is not a URL with a host, with everything
// between its scheme (or its start) and its last '@' replaced so.
inline constexpr std::string_view kMaskedPassword = "****";
inline constexpr std::size_t kShownValueMax = 120;
inline constexpr std::size_t kShownValueHead = 80;
inline constexpr std::size_t kShownValueTail = 30;

// `text` as a refusal shows a value: one longer than kShownValueMax code points as its first
// kShownValueHead and last kShownValueTail code points around "…". `text` must be UTF-8.
std::string shortened(std::string_view text);

// The outcome of the check: the parsed server URL, or the message that refused it.
using ServerCheck = std::expected<url::Url, std::string>;

// Managed state: the outcome as the command `server_url` answers it. Made once, before the event
// loop starts, and only read afterwards.
struct ServerUrl {
  struct Accepted {
    std::string url;  // the parsed URL's serialisation
  };
  struct Rejected {
    std::string message;
  };
  std::variant<Accepted, Rejected> value;
};

ServerUrl make_server_url(const ServerCheck& check);

// Reads VORLAN_URL and checks it; the default server URL when the variable is unset, not UTF-8 or
// blank. A URL that holds a user name or a password is refused. Never fails and prints nothing.
ServerCheck resolve_server_url();

// The same, for the variable's raw bytes (nothing when it is unset).
ServerCheck check_server_url(std::optional<std::string_view> variable);

// Whether a host, as the URL serialisation writes it, names this machine: "localhost",
// "127.0.0.1", "[::1]", or at least 10 bytes ending in ".localhost". Exact, byte for byte.
bool is_this_machine(std::string_view host);

// `text` without the Unicode White_Space characters at either end. `text` must be UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace vorlan::shell

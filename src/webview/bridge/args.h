#pragma once

// Reading a command's arguments by name from the call's JSON object.
//
// Each read looks the member up by its exact name in the payload object and reads it as one kind.
// A failure gives the message of the rejection (to be sent with reject_message), naming the command
// and the argument. A raw-bytes payload and a payload that is not a JSON object fail every
// argument, optional ones included. Of a member named twice the last one counts, as a map built
// from the object would keep it. A member of a framed payload that came as bytes reads as the
// array of numbers it stands for, whatever kind is asked for: bytes() takes its bytes as they are,
// text() and optional_text() refuse it as the array it is without writing it out, and find()
// gives it written out as JSON.
//
// A look-up takes constant time, whatever the number of members and parts: the object is indexed
// once (a framed payload comes indexed).

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/member_index.h"
#include "webview/bridge/command.h"

namespace vorlan::webview {

// Reads several arguments of one call, checking its payload once (payloads run to tens of MiB).
// It borrows the call, which must outlive it and keep its payload unchanged. One thread at a time.
class ArgumentReader {
 public:
  explicit ArgumentReader(const CommandCall& call) : call_(call) {}

  // A JSON string. Missing, null and every other type fail.
  std::expected<std::string, std::string> text(std::string_view name);
  // A JSON string gives the text; a missing member or null gives nothing; other types fail.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view name);
  // A JSON array of whole numbers 0 to 255 written without sign, decimal point or exponent, in
  // array order ([] gives no bytes). Missing, not an array, or any other element fails.
  std::expected<std::vector<std::uint8_t>, std::string> bytes(std::string_view name);

 protected:
  // For readers of further kinds: the member's value text (a view into the payload), nothing when
  // it is missing, or the refusal for `name`.
  std::expected<std::optional<std::string_view>, std::string> find(std::string_view name);
  // "command {call} could not read its argument {name}: {why}".
  std::string refusal(std::string_view name, std::string_view why) const;

 private:
  // A member found: its value text, and its bytes when it came as a part.
  struct Member {
    std::string_view value;
    std::optional<std::span<const std::uint8_t>> part;
  };
  // The member, nothing when it is missing, or the refusal.
  std::expected<std::optional<Member>, std::string> lookup(std::string_view name);

  const CommandCall& call_;
  bool read_ = false;
  std::string_view arguments_;                  // the object's text
  const json::MemberIndex* members_ = nullptr;  // its index; null when it cannot be read
  json::MemberIndex own_members_;               // the index of a JSON payload
  std::string unreadable_;                      // why it cannot be read, unnamed
  std::deque<std::string> written_parts_;       // parts written out as JSON, for find()
};

// The one-shot form of text(), for a command of a single argument. A pure function; any thread.
std::expected<std::string, std::string> read_text_arg(const CommandCall& call,
                                                      std::string_view name);

}  // namespace vorlan::webview

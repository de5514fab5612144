#pragma once

// Reading a command's arguments by name from the call's JSON object.
//
// Each read looks the member up by its exact name in the payload object and reads it as one kind.
// A failure gives the message of the rejection (to be sent with reject_message), naming the command
// and the argument. A raw-bytes payload and a payload that is not a JSON object fail every
// argument, optional ones included. Of a member named twice the last one counts, as a map built
// from the object would keep it. A member of a framed payload that came as bytes reads as the
// array of numbers it stands for, whatever kind is asked for: bytes() takes its bytes as they are,
// every other read sees it written out as JSON.

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/members.h"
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
  // The member's value text (the bytes of a part written out as JSON), nothing when missing, or
  // the refusal; `part` is set when the member came as bytes.
  std::expected<std::optional<std::string_view>, std::string> lookup(
      std::string_view name, const FramedPayload::Part** part);

  const CommandCall& call_;
  bool read_ = false;
  std::expected<std::vector<json::Member>, std::string> members_;  // the error: why, unnamed
  std::deque<std::string> written_parts_;  // parts written out as JSON, for find()
};

// The one-shot form of text(), for a command of a single argument. A pure function; any thread.
std::expected<std::string, std::string> read_text_arg(const CommandCall& call,
                                                      std::string_view name);

}  // namespace vorlan::webview

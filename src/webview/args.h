#pragma once

// Reading a command's arguments by name from the call's JSON object.
//
// Each function looks the member up by its exact name in the payload object and reads it as one
// kind. A failure gives the message of the rejection (to be sent with reject_message), naming the
// command and the argument. A raw-bytes payload and a payload that is not a JSON object fail every
// argument, optional ones included. Of a member named twice the last one counts, as a map built
// from the object would keep it. Pure functions; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/command.h"

namespace vorlan::webview {

// A JSON string. Missing, null and every other type fail.
std::expected<std::string, std::string> read_text_arg(const CommandCall& call,
                                                      std::string_view name);

// A JSON string gives the text; a missing member or null gives nothing; every other type fails.
std::expected<std::optional<std::string>, std::string> read_optional_text_arg(
    const CommandCall& call, std::string_view name);

// A JSON array of whole numbers 0 to 255 written without sign, decimal point or exponent, in array
// order ([] gives no bytes). Missing, not an array, or any other element fails.
std::expected<std::vector<std::uint8_t>, std::string> read_bytes_arg(const CommandCall& call,
                                                                     std::string_view name);

}  // namespace vorlan::webview

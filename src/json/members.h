#pragma once

// Arguments looked up by name in a JSON object document, for callers that take named values out
// of one object (such as command arguments).
//
//   auto members = json::read_object_members(body);      // whole document: one object
//   const json::Member* key = json::find_member(*members, "key");
//   if (key == nullptr) ... missing;
//   auto text = json::parse_string(key->value);           // or parse_byte_array, value_kind
//
// Every value is checked for well-formedness when the object is read (by the rules of
// json/reader.h, without decoding); the typed parse functions then decode one value. Member
// names are decoded by the string rules, so "\u006bey" names `key`. The Member values borrow the
// document's text, which must outlive them. Pure functions; any thread may call them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace vorlan::json {

struct Member {
  std::string name;        // decoded
  std::string_view value;  // the value's text inside the document, without surrounding blanks
};

// Reads a whole document that must be one object with optional blanks around it; the members in
// document order, repeated names included.
ReadResult<std::vector<Member>> read_object_members(std::string_view document);

// The last member of that name (as a map built from the object would keep it), or nullptr.
const Member* find_member(std::span<const Member> members, std::string_view name);

// The kind of a value text such as Member::value.
ValueKind value_kind(std::string_view value);

// Decodes a value text that must be exactly one string.
ReadResult<std::string> parse_string(std::string_view value);

// Decodes a value text that must be exactly one array of byte values (0 to 255, no sign, fraction,
// exponent or leading zero).
ReadResult<std::vector<std::uint8_t>> parse_byte_array(std::string_view value);

}  // namespace vorlan::json

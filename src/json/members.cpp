/*
 * Splits one JSON object into decoded names and undecoded value texts, then decodes a value only
 * on request, with a fresh Reader over that text alone.
 */
#include "json/members.h"

namespace vorlan::json {

ReadResult<std::vector<Member>> read_object_members(std::string_view document) {
  Reader reader{document};
  std::vector<Member> members;
  auto read = read_object(reader, [&](std::string name, Reader& r) -> ReadResult<void> {
    // Without this, `start` could fall on a blank; skip_value stops right after the value, so
    // {"a": 1 } gives "1".
    skip_blanks(r);
    const std::size_t start = r.pos;
    if (auto skipped = skip_value(r); !skipped) return skipped;
    members.push_back({std::move(name), document.substr(start, r.pos - start)});
    return {};
  });
  if (!read) return std::unexpected(read.error());
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());
  return members;
}

const Member* find_member(std::span<const Member> members, std::string_view name) {
  // Searched backwards, so {"a":1,"a":2} gives the second member.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

ValueKind value_kind(std::string_view value) {
  Reader reader{value};
  // Judged by the first non-blank byte alone.
  return peek_kind(reader);
}

ReadResult<std::string> parse_string(std::string_view value) {
  Reader reader{value};
  // Can fail on text skip_value accepted, such as a lone surrogate escape.
  auto text = read_string(reader);
  if (!text) return text;
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());
  return text;
}

ReadResult<std::vector<std::uint8_t>> parse_byte_array(std::string_view value) {
  Reader reader{value};
  auto bytes = read_byte_array(reader);
  if (!bytes) return bytes;
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());
  return bytes;
}

}  // namespace vorlan::json

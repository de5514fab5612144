#include "webview/bridge/frame.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "json/members.h"
#include "json/reader.h"

namespace vorlan::webview {
namespace {

constexpr std::size_t kNumberSize = 4;

std::uint32_t number_at(std::span<const std::uint8_t> body, std::size_t at) {
  return static_cast<std::uint32_t>(body[at]) | static_cast<std::uint32_t>(body[at + 1]) << 8 |
         static_cast<std::uint32_t>(body[at + 2]) << 16 |
         static_cast<std::uint32_t>(body[at + 3]) << 24;
}

void append_number(std::string& out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

std::unexpected<std::string> malformed(std::string why) { return std::unexpected(std::move(why)); }

std::unexpected<std::string> malformed_json(std::string_view json, const json::ReadError& error) {
  return malformed("its JSON is not [arguments, places]: " + json::describe(json, error));
}

// The binary layer: the JSON text and the parts, each checked against the body's size.
struct Frame {
  std::string_view json;
  std::vector<std::span<const std::uint8_t>> parts;
};

std::expected<Frame, std::string> read_frame(std::span<const std::uint8_t> body) {
  if (body.size() < 2 * kNumberSize) return malformed("it is shorter than its head");
  const std::size_t json_size = number_at(body, 0);
  const std::size_t part_count = number_at(body, kNumberSize);
  // Compared by division, so that a huge count cannot wrap the head's size round.
  if (part_count > (body.size() - 2 * kNumberSize) / kNumberSize) {
    return malformed("its head names more parts than the body can hold");
  }
  if (part_count == 0) return malformed("it carries no part");
  const std::size_t head = (2 + part_count) * kNumberSize;
  std::size_t left = body.size() - head;
  if (json_size > left) return malformed("its JSON runs past the end of the body");
  Frame frame;
  frame.json = std::string_view(reinterpret_cast<const char*>(body.data() + head), json_size);
  left -= json_size;
  std::size_t at = head + json_size;
  frame.parts.reserve(part_count);
  for (std::size_t i = 0; i < part_count; ++i) {
    const std::size_t size = number_at(body, (2 + i) * kNumberSize);
    if (size > left) return malformed("a part runs past the end of the body");
    frame.parts.push_back(body.subspan(at, size));
    at += size;
    left -= size;
  }
  if (left != 0) return malformed("bytes are left over after its last part");
  return frame;
}

// Reads the places of a call's frame: `count` one-name paths, [["a"],["b"]].
json::ReadResult<std::vector<std::string>> read_places(json::Reader& reader, std::size_t count) {
  std::vector<std::string> names;
  if (auto open = json::expect_byte(reader, '[', "expected the places array"); !open) {
    return std::unexpected(open.error());
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      if (auto comma = json::expect_byte(reader, ',', "expected one place for each part"); !comma) {
        return std::unexpected(comma.error());
      }
    }
    if (auto open = json::expect_byte(reader, '[', "expected a one-name path"); !open) {
      return std::unexpected(open.error());
    }
    json::skip_blanks(reader);
    auto name = json::read_string(reader);
    if (!name) return std::unexpected(name.error());
    if (auto close = json::expect_byte(reader, ']', "expected a one-name path"); !close) {
      return std::unexpected(close.error());
    }
    names.push_back(std::move(*name));
  }
  if (auto close = json::expect_byte(reader, ']', "expected one place for each part"); !close) {
    return std::unexpected(close.error());
  }
  return names;
}

}  // namespace

std::expected<FramedArguments, std::string> read_framed_arguments(
    std::span<const std::uint8_t> body) {
  auto frame = read_frame(body);
  if (!frame) return std::unexpected(std::move(frame.error()));

  json::Reader reader{frame->json};
  if (auto open = json::expect_byte(reader, '[', "expected ["); !open) {
    return malformed_json(frame->json, open.error());
  }
  json::skip_blanks(reader);
  const std::size_t start = reader.pos;
  if (json::peek_kind(reader) != json::ValueKind::object) {
    return malformed_json(frame->json, {"expected the arguments object", start});
  }
  if (auto skipped = json::skip_value(reader); !skipped) {
    return malformed_json(frame->json, skipped.error());
  }
  const std::string_view arguments = frame->json.substr(start, reader.pos - start);
  if (auto comma = json::expect_byte(reader, ',', "expected a comma"); !comma) {
    return malformed_json(frame->json, comma.error());
  }
  auto names = read_places(reader, frame->parts.size());
  if (!names) return malformed_json(frame->json, names.error());
  if (auto close = json::expect_byte(reader, ']', "expected ]"); !close) {
    return malformed_json(frame->json, close.error());
  }
  if (auto end = json::expect_end(reader); !end) return malformed_json(frame->json, end.error());

  auto members = json::read_object_members(arguments);
  if (!members) return malformed_json(frame->json, members.error());
  // A page may send millions of parts and members: each is looked up in a table, not searched for.
  // Of a repeated member name the last one counts, as the argument reader takes it.
  std::unordered_map<std::string_view, std::string_view> last_values;
  last_values.reserve(members->size());
  for (const json::Member& member : *members)
    last_values.insert_or_assign(member.name, member.value);
  std::unordered_set<std::string_view> named;
  named.reserve(names->size());
  FramedArguments framed{arguments, {}};
  framed.parts.reserve(names->size());
  for (std::size_t i = 0; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    if (!named.insert(name).second) return malformed("two parts stand for the same argument");
    const auto member = last_values.find(name);
    if (member == last_values.end() || member->second != "null") {
      return malformed("a part stands for no null member of its arguments");
    }
    framed.parts.push_back(ArgumentPart{name, frame->parts[i]});
  }
  return framed;
}

std::string frame_head(std::size_t json_size, std::span<const std::size_t> part_sizes) {
  std::string head;
  head.reserve((2 + part_sizes.size()) * kNumberSize);
  append_number(head, json_size);
  append_number(head, part_sizes.size());
  for (std::size_t size : part_sizes) append_number(head, size);
  return head;
}

}  // namespace vorlan::webview

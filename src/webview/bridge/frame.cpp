#include "webview/bridge/frame.h"

#include <algorithm>
#include <array>

#include "json/big_buffer.h"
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

// The binary layer: where the JSON and the parts lie, every size checked against the body. The
// sizes are only read here, not kept: a head may claim tens of millions of parts that the JSON
// then does not name.
struct Head {
  std::size_t part_count;
  std::size_t json_at;
  std::size_t json_size;
};

std::expected<Head, std::string> read_head(std::span<const std::uint8_t> body) {
  if (body.size() < 2 * kNumberSize) return malformed("it is shorter than its head");
  const std::size_t json_size = number_at(body, 0);
  const std::size_t part_count = number_at(body, kNumberSize);
  // Compared by division, so that a huge count cannot wrap the head's size round.
  if (part_count > (body.size() - 2 * kNumberSize) / kNumberSize) {
    return malformed("its head names more parts than the body can hold");
  }
  if (part_count == 0) return malformed("it carries no part");
  const std::size_t json_at = (2 + part_count) * kNumberSize;
  std::size_t left = body.size() - json_at;
  if (json_size > left) return malformed("its JSON runs past the end of the body");
  left -= json_size;
  for (std::size_t i = 0; i < part_count; ++i) {
    const std::size_t size = number_at(body, (2 + i) * kNumberSize);
    if (size > left) return malformed("a part runs past the end of the body");
    left -= size;
  }
  if (left != 0) return malformed("bytes are left over after its last part");
  return Head{part_count, json_at, json_size};
}

// Matches the places of a call's frame to the members they name, in place order, binding each
// member to its part's number. The bridge writes its places in the order of their members: while
// they come that way, the member after the last one matched is tried first. Places in another
// order are looked up in batches, whose reads of a large index overlap.
class PlaceMatcher {
 public:
  PlaceMatcher(json::MemberIndex& members, std::string_view arguments)
      : members_(members), arguments_(arguments) {}

  // Takes the next place's name; it is matched at once or together with the next few.
  void add(std::string name) {
    if (refusal_) return;
    if (!in_order_) {
      waiting_[waiting_count_++] = std::move(name);
      if (waiting_count_ == waiting_.size()) match_waiting();
      return;
    }
    std::size_t member = next_member_;
    if (member >= members_.size() || !members_.is_named(arguments_, member, name) ||
        !members_.is_last_of_its_name(member)) {
      member = members_.find(arguments_, name);
      in_order_ = false;
    }
    match(member);
  }

  // Matches the places still waiting; then nothing, or why the frame is refused, for the first
  // place that matched no member.
  std::optional<std::string> finish() {
    match_waiting();
    return std::move(refusal_);
  }

 private:
  void match_waiting() {
    std::array<std::string_view, json::MemberIndex::kMaxBatch> names;
    std::array<std::size_t, json::MemberIndex::kMaxBatch> members;
    std::copy_n(waiting_.begin(), waiting_count_, names.begin());
    members_.find_many(arguments_, std::span(names).first(waiting_count_), members);
    bool in_order = waiting_count_ > 0;
    for (std::size_t i = 0; i < waiting_count_ && !refusal_; ++i) {
      in_order = in_order && members[i] == next_member_;
      match(members[i]);
    }
    waiting_count_ = 0;
    in_order_ = in_order;
  }

  // `member` is the last of the place's name, or npos.
  void match(std::size_t member) {
    const std::size_t part = next_part_++;
    // A name that an earlier place matched has its member bound already.
    if (member != json::MemberIndex::npos && members_.binding(member)) {
      refusal_ = "two parts stand for the same argument";
    } else if (member == json::MemberIndex::npos || members_.value(arguments_, member) != "null") {
      refusal_ = "a part stands for no null member of its arguments";
    } else {
      members_.bind(member, static_cast<std::uint32_t>(part));
      next_member_ = member + 1;
    }
  }

  json::MemberIndex& members_;
  std::string_view arguments_;
  std::array<std::string, json::MemberIndex::kMaxBatch> waiting_;
  std::size_t waiting_count_ = 0;
  std::size_t next_part_ = 0;
  std::size_t next_member_ = 0;
  bool in_order_ = true;
  std::optional<std::string> refusal_;
};

// Reads the places of a call's frame, `count` one-name paths ([["a"],["b"]]), and matches each to
// its member. A place that matches none is told only once the places are known to be well-formed,
// so that a frame whose JSON is broken is refused for that first.
json::ReadResult<std::optional<std::string>> read_places(json::Reader& reader, std::size_t count,
                                                         PlaceMatcher& matcher) {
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
    matcher.add(std::move(*name));
  }
  if (auto close = json::expect_byte(reader, ']', "expected one place for each part"); !close) {
    return std::unexpected(close.error());
  }
  return matcher.finish();
}

}  // namespace

std::string_view FramedArguments::arguments(std::span<const std::uint8_t> body) const {
  return {reinterpret_cast<const char*>(body.data()) + arguments_offset, arguments_size};
}

std::span<const std::uint8_t> FramedArguments::part(std::span<const std::uint8_t> body,
                                                    std::size_t i) const {
  return body.subspan(part_bounds[i], part_bounds[i + 1] - part_bounds[i]);
}

std::optional<std::span<const std::uint8_t>> FramedArguments::part_named(
    std::span<const std::uint8_t> body, std::string_view name) const {
  const std::size_t member = members.find(arguments(body), name);
  if (member == json::MemberIndex::npos) return std::nullopt;
  const auto number = members.binding(member);
  if (!number) return std::nullopt;
  return part(body, *number);
}

std::expected<FramedArguments, std::string> read_framed_arguments(
    std::span<const std::uint8_t> body) {
  auto head = read_head(body);
  if (!head) return std::unexpected(std::move(head.error()));
  const std::string_view json(reinterpret_cast<const char*>(body.data() + head->json_at),
                              head->json_size);

  json::Reader reader{json};
  if (auto open = json::expect_byte(reader, '[', "expected ["); !open) {
    return malformed_json(json, open.error());
  }
  json::skip_blanks(reader);
  const std::size_t start = reader.pos;
  if (json::peek_kind(reader) != json::ValueKind::object) {
    return malformed_json(json, {"expected the arguments object", start});
  }
  // The index of the arguments counts its offsets from the object's first byte.
  json::Reader object_reader{json.substr(start)};
  auto members = json::MemberIndex::read_object_at(object_reader);
  if (!members) {
    return malformed_json(json, {members.error().rule, start + members.error().offset});
  }
  const std::string_view arguments = json.substr(start, object_reader.pos);
  reader.pos = start + object_reader.pos;
  if (auto comma = json::expect_byte(reader, ',', "expected a comma"); !comma) {
    return malformed_json(json, comma.error());
  }
  PlaceMatcher matcher(*members, arguments);
  auto refusal = read_places(reader, head->part_count, matcher);
  if (!refusal) return malformed_json(json, refusal.error());
  if (auto close = json::expect_byte(reader, ']', "expected ]"); !close) {
    return malformed_json(json, close.error());
  }
  if (auto end = json::expect_end(reader); !end) return malformed_json(json, end.error());
  if (*refusal) return malformed(std::move(**refusal));

  FramedArguments framed{head->json_at + start, arguments.size(), std::move(*members), {}};
  // Known only now to be as many as the JSON names: one number each.
  framed.part_bounds.reserve(head->part_count + 1);
  json::prefer_huge_pages(framed.part_bounds.data(), (head->part_count + 1) * sizeof(std::size_t));
  framed.part_bounds.resize(head->part_count + 1);
  std::size_t at = head->json_at + head->json_size;
  for (std::size_t i = 0; i < head->part_count; ++i) {
    framed.part_bounds[i] = at;
    at += number_at(body, (2 + i) * kNumberSize);
  }
  framed.part_bounds[head->part_count] = at;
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

#pragma once

// The framed body of the bridge: a JSON text with byte runs ("parts") carried raw beside it, so
// that a large byte array crosses between the page and the shell as its bytes instead of as
// decimal JSON, about a quarter of the size and with nothing to parse.
//
// A framed body goes with the Content-Type kFramedContentType (protocol.h). Layout; each number is
// an unsigned 32-bit little-endian integer:
//
//   json_size  part_count  part_size[0] .. part_size[part_count - 1]  json  part[0] part[1] ..
//
// and nothing after the last part. `json` is UTF-8 JSON text: an array of two elements,
// [value, places], where `value` holds null wherever a part stands and `places` holds one path
// for each part, in part order. A path is an array of member names and array indices that leads
// from `value` to that null; the empty path stands for `value` itself. Whoever reads a frame puts
// each part back as the array of numbers 0..255 it stands for.
//
// A call's frame (the page's arguments) stands only for a JSON object whose members the shell
// reads by name, so its places are one-name paths, each naming a distinct member of the object
// whose value is null. A reply's frame (queue_get, queue_list) may use any path.
//
// Pure functions; any thread may call them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/member_index.h"

namespace vorlan::webview {

// A call's frame, read: where in the body its arguments object and its parts lie, and the
// object's members by name, each member that a part stands for bound to that part's number. It
// holds offsets, not views, so it stays true for the body wherever the body's bytes move.
struct FramedArguments {
  std::size_t arguments_offset = 0;
  std::size_t arguments_size = 0;
  json::MemberIndex members;
  // Part i is the bytes [part_bounds[i], part_bounds[i + 1]) of the body.
  std::vector<std::size_t> part_bounds;

  std::string_view arguments(std::span<const std::uint8_t> body) const;
  std::size_t part_count() const { return part_bounds.empty() ? 0 : part_bounds.size() - 1; }
  std::span<const std::uint8_t> part(std::span<const std::uint8_t> body, std::size_t i) const;
  // The part that stands for the argument `name`, if one does.
  std::optional<std::span<const std::uint8_t>> part_named(std::span<const std::uint8_t> body,
                                                          std::string_view name) const;
};

// Reads a call's framed body strictly: the head first, every size checked against what is left of
// the body before anything is taken from it, the parts' sizes adding up to exactly the rest; then
// the JSON, which must be [object, places] with one one-name path per part, the names distinct,
// each naming a member of the object (the last of that name, as the argument reader takes it)
// whose value is null. A frame with no part is refused too: it would stand for plain JSON. The
// error says what was wrong, in a few words. Nothing is set aside on the head's word alone: what
// the reader holds grows with what the body holds, a few bytes a part and a member.
std::expected<FramedArguments, std::string> read_framed_arguments(
    std::span<const std::uint8_t> body);

// The head of a frame whose JSON text has `json_size` bytes and whose parts have `part_sizes`:
// the bytes that go before the JSON. Every size must be below 4 GiB.
std::string frame_head(std::size_t json_size, std::span<const std::size_t> part_sizes);

}  // namespace vorlan::webview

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
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::webview {

// One part of a call's frame: the member it stands for and its bytes (a view into the body).
struct ArgumentPart {
  std::string name;
  std::span<const std::uint8_t> bytes;
};

// A call's frame, read: the arguments object's text with null where each part stands (a view into
// the body), and the parts in frame order.
struct FramedArguments {
  std::string_view arguments;
  std::vector<ArgumentPart> parts;
};

// Reads a call's framed body strictly: the head first, every size checked against what is left of
// the body before anything is taken from it, the parts' sizes adding up to exactly the rest; then
// the JSON, which must be [object, places] with one one-name path per part, the names distinct,
// each naming a member of the object (the last of that name, as the argument reader takes it)
// whose value is null. A frame with no part is refused too: it would stand for plain JSON. The
// error says what was wrong, in a few words. The result borrows `body`.
std::expected<FramedArguments, std::string> read_framed_arguments(
    std::span<const std::uint8_t> body);

// The head of a frame whose JSON text has `json_size` bytes and whose parts have `part_sizes`:
// the bytes that go before the JSON. Every size must be below 4 GiB.
std::string frame_head(std::size_t json_size, std::span<const std::size_t> part_sizes);

}  // namespace vorlan::webview

// A call's framed body comes from a page that holds the invocation key: whatever its bytes, the
// reader must neither read past the body nor accept a frame that does not account for every byte
// of it, and what it accepts must read back through the argument reader as the parts it found.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "json/members.h"
#include "webview/bridge/args.h"
#include "webview/bridge/command.h"
#include "webview/bridge/frame.h"

namespace {

std::uint32_t number_at(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlan::webview;
  const std::span<const std::uint8_t> body(data, size);
  auto framed = read_framed_arguments(body);
  if (!framed) return 0;

  // The head's sizes, the JSON and the parts, in order, make up the whole body.
  const std::size_t count = number_at(data + 4);
  std::size_t at = 8 + 4 * count + number_at(data);
  if (count != framed->parts.size() || count == 0) __builtin_trap();
  const auto* json = data + 8 + 4 * count;
  if (framed->arguments.data() < reinterpret_cast<const char*>(json) ||
      framed->arguments.data() + framed->arguments.size() >
          reinterpret_cast<const char*>(data + at)) {
    __builtin_trap();
  }
  for (std::size_t i = 0; i < count; ++i) {
    const ArgumentPart& part = framed->parts[i];
    if (part.bytes.data() != data + at || part.bytes.size() != number_at(data + 8 + 4 * i)) {
      __builtin_trap();
    }
    at += part.bytes.size();
  }
  if (at != size) __builtin_trap();

  // Each part stands for a null member of an object, and reads back as its bytes.
  const auto members = vorlan::json::read_object_members(framed->arguments);
  if (!members) __builtin_trap();
  CommandCall call;
  call.name = "fuzz";
  auto payload = framed_payload(std::vector<std::uint8_t>(body.begin(), body.end()));
  if (!payload) __builtin_trap();
  call.payload = std::move(*payload);
  ArgumentReader reader(call);
  for (const ArgumentPart& part : framed->parts) {
    const vorlan::json::Member* member = vorlan::json::find_member(*members, part.name);
    if (member == nullptr || member->value != "null") __builtin_trap();
    auto bytes = reader.bytes(part.name);
    if (!bytes || !std::equal(bytes->begin(), bytes->end(), part.bytes.begin(), part.bytes.end())) {
      __builtin_trap();
    }
    if (reader.text(part.name)) __builtin_trap();  // a byte array is never a text
  }
  return 0;
}

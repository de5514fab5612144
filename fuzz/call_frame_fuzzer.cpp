// A call's framed body comes from a page that holds the invocation key: whatever its bytes, the
// reader must neither read past the body nor accept a frame that does not account for every byte
// of it, and what it accepts must read back through the argument reader as the parts it found,
// each member that is not a part reading as it would from the JSON alone. The checks below find
// the places and members on their own, from the JSON, and take time linear in them, so that a
// frame of many parts is fuzzed as fast as a small one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/members.h"
#include "json/reader.h"
#include "webview/bridge/args.h"
#include "webview/bridge/command.h"
#include "webview/bridge/frame.h"

namespace {

using namespace vorlan;

std::uint32_t number_at(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The names of the `count` places of an accepted frame's JSON, [object, [[name], ...]], in order.
std::vector<std::string> place_names(std::string_view json, std::size_t count) {
  json::Reader reader{json};
  check(json::expect_byte(reader, '[', "[").has_value());
  check(json::skip_value(reader).has_value());
  check(json::expect_byte(reader, ',', ",").has_value());
  check(json::expect_byte(reader, '[', "[").has_value());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) check(json::expect_byte(reader, ',', ",").has_value());
    check(json::expect_byte(reader, '[', "[").has_value());
    auto name = json::read_string(reader);
    check(name.has_value());
    names.push_back(std::move(*name));
    check(json::expect_byte(reader, ']', "]").has_value());
  }
  check(json::expect_byte(reader, ']', "]").has_value());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlan::webview;
  const std::span<const std::uint8_t> body(data, size);
  auto framed = read_framed_arguments(body);
  if (!framed) return 0;

  // The head's sizes, the JSON and the parts, in order, make up the whole body.
  const std::size_t count = number_at(data + 4);
  const std::size_t json_at = 8 + 4 * count;
  std::size_t at = json_at + number_at(data);
  check(count == framed->part_count() && count != 0);
  const std::string_view json(reinterpret_cast<const char*>(data + json_at), at - json_at);
  const std::string_view arguments = framed->arguments(body);
  check(arguments.data() >= json.data() &&
        arguments.data() + arguments.size() <= json.data() + json.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto part = framed->part(body, i);
    check(part.data() == data + at && part.size() == number_at(data + 8 + 4 * i));
    at += part.size();
  }
  check(at == size);

  // Each place names a distinct member whose last value is null, and its part reads back as its
  // bytes; every other member reads as from the JSON alone.
  const std::vector<std::string> names = place_names(json, count);
  const auto members = json::read_object_members(arguments);
  check(members.has_value());
  std::unordered_map<std::string_view, std::string_view> last_values;
  for (const json::Member& member : *members) last_values[member.name] = member.value;
  CommandCall call;
  call.name = "fuzz";
  auto payload = framed_payload(std::vector<std::uint8_t>(body.begin(), body.end()));
  check(payload.has_value());
  call.payload = std::move(*payload);
  ArgumentReader reader(call);
  std::unordered_set<std::string_view> placed;
  for (std::size_t i = 0; i < count; ++i) {
    check(placed.insert(names[i]).second);
    const auto value = last_values.find(names[i]);
    check(value != last_values.end() && value->second == "null");
    const auto part = framed->part(body, i);
    auto bytes = reader.bytes(names[i]);
    check(bytes && std::equal(bytes->begin(), bytes->end(), part.begin(), part.end()));
    check(!reader.text(names[i]));  // a byte array is never a text
  }
  CommandCall plain;
  plain.name = "fuzz";
  plain.payload = JsonPayload{std::string(arguments)};
  ArgumentReader from_json(plain);
  for (const auto& [name, value] : last_values) {
    if (placed.contains(name)) continue;
    check(reader.text(name) == from_json.text(name));
    check(reader.bytes(name) == from_json.bytes(name));
  }
  return 0;
}

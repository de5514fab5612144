#include "webview/bridge/args.h"

#include "json/big_buffer.h"
#include "json/writer.h"

namespace vorlan::webview {
namespace {

std::optional<std::string> parse_text(std::string_view value) {
  if (json::value_kind(value) != json::ValueKind::string) return std::nullopt;
  auto text = json::parse_string(value);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::string ArgumentReader::refusal(std::string_view name, std::string_view why) const {
  return "command " + call_.name + " could not read its argument " + std::string(name) + ": " +
         std::string(why);
}

std::expected<std::optional<std::string_view>, std::string> ArgumentReader::lookup(
    std::string_view name, const FramedPayload::Part** part) {
  const auto* framed = std::get_if<FramedPayload>(&call_.payload);
  if (!read_) {
    read_ = true;
    const auto* plain = std::get_if<JsonPayload>(&call_.payload);
    if (plain == nullptr && framed == nullptr) {
      members_ = std::unexpected(std::string("the call carries raw bytes, not JSON arguments"));
    } else {
      const std::string_view text = framed ? framed->arguments() : std::string_view(plain->text);
      auto members = json::read_object_members(text);
      if (members) {
        members_ = std::move(*members);
      } else {
        members_ = std::unexpected("the arguments are not a JSON object (" +
                                   json::describe(text, members.error()) + ")");
      }
    }
  }
  if (!members_) return std::unexpected(refusal(name, members_.error()));
  const json::Member* member = json::find_member(*members_, name);
  if (member == nullptr) return std::optional<std::string_view>();
  // Reading the frame made sure that a part's name is that of the last member so named.
  if (framed != nullptr) {
    for (const FramedPayload::Part& one : framed->parts) {
      if (one.name == name) *part = &one;
    }
  }
  return std::optional<std::string_view>(member->value);
}

std::expected<std::optional<std::string_view>, std::string> ArgumentReader::find(
    std::string_view name) {
  const FramedPayload::Part* part = nullptr;
  auto value = lookup(name, &part);
  if (!value || part == nullptr) return value;
  // Rare: a command reads as something else what the page sent as a byte array. It sees the array
  // the page sent, so it gives the same answer as it would have for that array written as JSON.
  std::string& text = written_parts_.emplace_back();
  json::append_byte_array(text, std::get<FramedPayload>(call_.payload).bytes(*part));
  return std::optional<std::string_view>(text);
}

std::expected<std::string, std::string> ArgumentReader::text(std::string_view name) {
  auto value = find(name);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(refusal(name, "it is missing"));
  auto text = parse_text(**value);
  if (!text) return std::unexpected(refusal(name, "a text was expected"));
  return std::move(*text);
}

std::expected<std::optional<std::string>, std::string> ArgumentReader::optional_text(
    std::string_view name) {
  auto value = find(name);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value || json::value_kind(**value) == json::ValueKind::null) {
    return std::optional<std::string>();
  }
  auto text = parse_text(**value);
  if (!text) return std::unexpected(refusal(name, "a text or null was expected"));
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::vector<std::uint8_t>, std::string> ArgumentReader::bytes(std::string_view name) {
  const FramedPayload::Part* part = nullptr;
  auto value = lookup(name, &part);
  if (!value) return std::unexpected(std::move(value.error()));
  if (part != nullptr) {
    const auto bytes = std::get<FramedPayload>(call_.payload).bytes(*part);
    std::vector<std::uint8_t> copy;
    copy.reserve(bytes.size());
    json::prefer_huge_pages(copy.data(), bytes.size());
    copy.assign(bytes.begin(), bytes.end());
    return copy;
  }
  if (!*value) return std::unexpected(refusal(name, "it is missing"));
  auto bytes = json::parse_byte_array(**value);
  if (!bytes) {
    return std::unexpected(refusal(name, "an array of whole numbers from 0 to 255 was expected"));
  }
  return std::move(*bytes);
}

std::expected<std::string, std::string> read_text_arg(const CommandCall& call,
                                                      std::string_view name) {
  return ArgumentReader(call).text(name);
}

}  // namespace vorlan::webview

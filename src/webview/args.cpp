/*
 * Turns one named member of a call's JSON arguments into a text, an optional text or bytes. Each
 * reader passes its own `members` vector to find_arg, which parses the whole object and hands back
 * the member's value text; the reader then converts that text or refuses it. Nothing is kept
 * between calls, so each read parses the object anew.
 */
#include "webview/args.h"

#include "json/members.h"

namespace vorlan::webview {
namespace {

// For the call "save", the argument "path" and the reason "it is missing" this gives "command save
// could not read its argument path: it is missing".
std::string refusal(const CommandCall& call, std::string_view name, std::string_view why) {
  return "command " + call.name + " could not read its argument " + std::string(name) + ": " +
         std::string(why);
}

// The member's value text, nothing when it is missing, or the refusal.
std::expected<std::optional<std::string_view>, std::string> find_arg(
    const CommandCall& call, std::string_view name, std::vector<json::Member>& members) {
  const auto* payload = std::get_if<JsonPayload>(&call.payload);
  if (payload == nullptr) {
    return std::unexpected(refusal(call, name, "the call carries raw bytes, not JSON arguments"));
  }
  auto read = json::read_object_members(payload->text);
  if (!read) {
    return std::unexpected(refusal(call, name,
                                   "the arguments are not a JSON object (" +
                                       json::describe(payload->text, read.error()) + ")"));
  }
  // Stored in the caller's vector because `member` points into it, so the found member is still
  // there while the caller uses the returned view.
  members = std::move(*read);
  const json::Member* member = json::find_member(members, name);
  // A missing member is a successful look-up with nothing inside; each reader decides whether that
  // is a refusal.
  if (member == nullptr) return std::optional<std::string_view>();
  return std::optional<std::string_view>(member->value);
}

}  // namespace

std::expected<std::string, std::string> read_text_arg(const CommandCall& call,
                                                      std::string_view name) {
  std::vector<json::Member> members;
  auto value = find_arg(call, name, members);
  if (!value) return std::unexpected(std::move(value.error()));
  // The outer layer of `value` fails with a refusal and the inner one is empty for a missing
  // member, hence the double dereference below.
  if (!*value) return std::unexpected(refusal(call, name, "it is missing"));
  if (json::value_kind(**value) != json::ValueKind::string) {
    return std::unexpected(refusal(call, name, "a text was expected"));
  }
  auto text = json::parse_string(**value);
  if (!text) return std::unexpected(refusal(call, name, "a text was expected"));
  return std::move(*text);
}

std::expected<std::optional<std::string>, std::string> read_optional_text_arg(
    const CommandCall& call, std::string_view name) {
  std::vector<json::Member> members;
  auto value = find_arg(call, name, members);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::string>();
  const json::ValueKind kind = json::value_kind(**value);
  // An explicit null counts as left out: for "title", both {} and {"title":null} give nothing,
  // while {"title":7} is refused.
  if (kind == json::ValueKind::null) return std::optional<std::string>();
  if (kind != json::ValueKind::string) {
    return std::unexpected(refusal(call, name, "a text or null was expected"));
  }
  auto text = json::parse_string(**value);
  if (!text) return std::unexpected(refusal(call, name, "a text or null was expected"));
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::vector<std::uint8_t>, std::string> read_bytes_arg(const CommandCall& call,
                                                                     std::string_view name) {
  std::vector<json::Member> members;
  auto value = find_arg(call, name, members);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(refusal(call, name, "it is missing"));
  // No kind check comes first, as one message covers each failure: [0,255] gives two bytes, [256]
  // is refused.
  auto bytes = json::parse_byte_array(**value);
  if (!bytes) {
    return std::unexpected(
        refusal(call, name, "an array of whole numbers from 0 to 255 was expected"));
  }
  return std::move(*bytes);
}

}  // namespace vorlan::webview

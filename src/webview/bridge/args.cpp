/*
 * Reads arguments through one look-up that prepares the payload on first use and keeps the result,
 * good or bad, for the reads that follow. A plain JSON payload is indexed here, a framed one
 * brings its index along, and raw bytes leave only a reason for refusing. Each reader then takes
 * either the member's value text or, when the member came as a part, its bytes. Views handed out
 * by find() point into the call or into this reader, so they must not outlive either.
 */
#include "webview/bridge/args.h"

#include "json/big_buffer.h"
#include "json/members.h"
#include "json/writer.h"

namespace vorlan::webview {
namespace {

// Gives nothing both for a value of another kind and for a string that fails to parse, so callers
// need a single refusal for the two.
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

std::expected<std::optional<ArgumentReader::Member>, std::string> ArgumentReader::lookup(
    std::string_view name) {
  const auto* framed = std::get_if<FramedPayload>(&call_.payload);
  if (!read_) {
    // Set before the outcome is known, so a payload that cannot be read is not parsed again for
    // the next argument.
    read_ = true;
    const auto* plain = std::get_if<JsonPayload>(&call_.payload);
    if (framed != nullptr) {
      arguments_ = framed->arguments();
      // Borrowed from the call, not copied; this is one reason why the call must outlive the
      // reader.
      members_ = &framed->frame.members;
    } else if (plain == nullptr) {
      unreadable_ = "the call carries raw bytes, not JSON arguments";
    } else if (auto members = json::MemberIndex::read(plain->text); members) {
      arguments_ = plain->text;
      own_members_ = std::move(*members);
      members_ = &own_members_;
    } else {
      // Kept without an argument name, since the same reason is reported for whichever argument is
      // asked for next.
      unreadable_ = "the arguments are not a JSON object (" +
                    json::describe(plain->text, members.error()) + ")";
    }
  }
  if (members_ == nullptr) return std::unexpected(refusal(name, unreadable_));
  const std::size_t member = members_->find(arguments_, name);
  if (member == json::MemberIndex::npos) return std::optional<Member>();
  Member found{members_->value(arguments_, member), std::nullopt};
  // Only the index of a framed payload may hold bindings, because `framed` is null for plain JSON.
  if (const auto part = members_->binding(member))
    found.part = framed->frame.part(framed->body, *part);
  return found;
}

std::expected<std::optional<std::string_view>, std::string> ArgumentReader::find(
    std::string_view name) {
  auto member = lookup(name);
  if (!member) return std::unexpected(std::move(member.error()));
  if (!*member) return std::optional<std::string_view>();
  if (!(*member)->part) return std::optional<std::string_view>((*member)->value);
  // Rare: a reader of another kind meets what the page sent as a byte array. It sees the array the
  // page sent, so it gives the same answer as it would have for that array written as JSON.
  std::string& text = written_parts_.emplace_back();
  // Appending to a deque leaves its existing elements in place, so views from earlier find() calls
  // stay valid while more parts are written out.
  json::append_byte_array(text, *(*member)->part);
  return std::optional<std::string_view>(text);
}

// A part is an array of numbers: neither a text nor null, whatever its bytes.
std::expected<std::string, std::string> ArgumentReader::text(std::string_view name) {
  auto member = lookup(name);
  if (!member) return std::unexpected(std::move(member.error()));
  if (!*member) return std::unexpected(refusal(name, "it is missing"));
  auto text = (*member)->part ? std::nullopt : parse_text((*member)->value);
  if (!text) return std::unexpected(refusal(name, "a text was expected"));
  return std::move(*text);
}

std::expected<std::optional<std::string>, std::string> ArgumentReader::optional_text(
    std::string_view name) {
  auto member = lookup(name);
  if (!member) return std::unexpected(std::move(member.error()));
  if (!*member) return std::optional<std::string>();
  // The part must be ruled out first: its place in the arguments text holds null, so without this
  // test a byte array would read as an argument left out.
  if (!(*member)->part && json::value_kind((*member)->value) == json::ValueKind::null) {
    return std::optional<std::string>();
  }
  auto text = (*member)->part ? std::nullopt : parse_text((*member)->value);
  if (!text) return std::unexpected(refusal(name, "a text or null was expected"));
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::vector<std::uint8_t>, std::string> ArgumentReader::bytes(std::string_view name) {
  auto member = lookup(name);
  if (!member) return std::unexpected(std::move(member.error()));
  if (!*member) return std::unexpected(refusal(name, "it is missing"));
  if (const auto part = (*member)->part) {
    std::vector<std::uint8_t> copy;
    // Reserving allocates without writing, so the huge-page hint reaches the memory before assign
    // fills it. The assign fits the reserved capacity, so the buffer does not move after the hint.
    copy.reserve(part->size());
    json::prefer_huge_pages(copy.data(), part->size());
    copy.assign(part->begin(), part->end());
    return copy;
  }
  auto bytes = json::parse_byte_array((*member)->value);
  if (!bytes) {
    return std::unexpected(refusal(name, "an array of whole numbers from 0 to 255 was expected"));
  }
  return std::move(*bytes);
}

// The result owns its text, so it may outlive the temporary reader.
std::expected<std::string, std::string> read_text_arg(const CommandCall& call,
                                                      std::string_view name) {
  return ArgumentReader(call).text(name);
}

}  // namespace vorlan::webview

/*
 * Turns queue entries into JSON text and back. Decoding chooses the object or the array form by
 * the kind of the first value, and both forms read their fields through the same two readers, so a
 * text or payload is accepted alike in either. One Reader carries the position through all the
 * steps. The first error ends the decoding, and only then is it turned into a message.
 */
#include "queue/entry_codec.h"

#include <optional>

#include "json/writer.h"

namespace vorlan::queue {
namespace {

using json::Reader;
using json::ReadError;
using json::ReadResult;

std::unexpected<ReadError> fail(const char* rule, std::size_t offset) {
  return std::unexpected(ReadError{rule, offset});
}

// An empty optional means the member has not been seen, so an empty string or payload still counts
// as present.
struct Slots {
  std::optional<std::string> key;
  std::optional<std::string> kind;
  std::optional<std::vector<std::uint8_t>> payload;
};

template <class T, class ReadField>
ReadResult<void> fill_slot(std::optional<T>& slot, const char* repeated, Reader& reader,
                           ReadField read_field) {
  // Checked before the value is read: in {"key":"a","key":"b"} the second call finds the slot
  // filled and fails without reading "b".
  if (slot) return fail(repeated, reader.pos);
  auto value = read_field(reader);
  if (!value) return std::unexpected(value.error());
  slot = std::move(*value);
  return {};
}

ReadResult<QueueEntry> decode_object(Reader& reader) {
  Slots slots;
  auto members = json::read_object(reader, [&](std::string name, Reader& r) -> ReadResult<void> {
    if (name == "key")
      return fill_slot(slots.key, "duplicate field `key`", r, read_entry_text_field);
    if (name == "kind") {
      return fill_slot(slots.kind, "duplicate field `kind`", r, read_entry_text_field);
    }
    if (name == "payload") {
      return fill_slot(slots.payload, "duplicate field `payload`", r, read_entry_payload_field);
    }
    // The value must be consumed even though it is dropped, or the reader would not stand at the
    // next member.
    return json::skip_value(r);
  });
  if (!members) return std::unexpected(members.error());
  if (!slots.key) return fail("missing field `key`", reader.pos);
  if (!slots.kind) return fail("missing field `kind`", reader.pos);
  if (!slots.payload) return fail("missing field `payload`", reader.pos);
  return QueueEntry{std::move(*slots.key), std::move(*slots.kind), std::move(*slots.payload)};
}

// Before the second and third element: blanks, then a comma; a closing bracket means too few.
ReadResult<void> element_separator(Reader& reader) {
  json::skip_blanks(reader);
  if (reader.pos < reader.text.size() && reader.text[reader.pos] == ']') {
    return fail("invalid length, expected struct QueueEntry with 3 elements", reader.pos);
  }
  return json::expect_byte(reader, ',', "expected a comma");
}

ReadResult<QueueEntry> decode_array(Reader& reader) {
  // Relies on the caller having seen an array by peek_kind, with the position on its bracket.
  ++reader.pos;  // the opening bracket
  json::skip_blanks(reader);
  if (reader.pos < reader.text.size() && reader.text[reader.pos] == ']') {
    return fail("invalid length, expected struct QueueEntry with 3 elements", reader.pos);
  }
  QueueEntry entry;
  auto key = read_entry_text_field(reader);
  if (!key) return std::unexpected(key.error());
  entry.key = std::move(*key);
  if (auto separator = element_separator(reader); !separator)
    return std::unexpected(separator.error());
  auto kind = read_entry_text_field(reader);
  if (!kind) return std::unexpected(kind.error());
  entry.kind = std::move(*kind);
  if (auto separator = element_separator(reader); !separator)
    return std::unexpected(separator.error());
  auto payload = read_entry_payload_field(reader);
  if (!payload) return std::unexpected(payload.error());
  entry.payload = std::move(*payload);
  // A fourth element fails here, since a comma stands where the bracket must be.
  if (auto closed = json::expect_byte(reader, ']', "trailing elements, expected 3"); !closed) {
    return std::unexpected(closed.error());
  }
  return entry;
}

}  // namespace

void encode_queue_entry(const QueueEntry& entry, std::string& out) {
  // The member names are fixed text that needs no escaping; only the values go through the JSON
  // writer.
  out.append(R"({"key":)");
  json::append_string(out, entry.key);
  out.append(R"(,"kind":)");
  json::append_string(out, entry.kind);
  out.append(R"(,"payload":)");
  json::append_byte_array(out, entry.payload);
  out.push_back('}');
}

json::ReadResult<std::string> read_entry_text_field(json::Reader& reader) {
  return json::read_string(reader);
}

json::ReadResult<std::vector<std::uint8_t>> read_entry_payload_field(json::Reader& reader) {
  return json::read_byte_array(reader);
}

std::expected<QueueEntry, std::string> decode_queue_entry(std::string_view bytes) {
  Reader reader{bytes};
  // Only a starting value: each branch of the switch replaces it.
  ReadResult<QueueEntry> entry = fail("invalid type, expected struct QueueEntry", 0);
  switch (json::peek_kind(reader)) {
    case json::ValueKind::object:
      entry = decode_object(reader);
      break;
    case json::ValueKind::array:
      entry = decode_array(reader);
      break;
    default:
      entry = fail("invalid type, expected struct QueueEntry", reader.pos);
  }
  if (entry) {
    // Checked only after a value was decoded, so that an earlier error is not replaced by one
    // about trailing text.
    if (auto end = json::expect_end(reader); !end) entry = std::unexpected(end.error());
  }
  if (!entry) return std::unexpected(json::describe(bytes, entry.error()));
  // Moved out explicitly, since returning `*entry` as it is would copy the payload.
  return std::move(*entry);
}

}  // namespace vorlan::queue

#pragma once

// The JSON form of a QueueEntry: what an entry file holds and what the replies carry.
//
// Written form (the only one written): {"key":<string>,"kind":<string>,"payload":[<bytes>]},
// compact, UTF-8, nothing before or after it.
// Accepted forms when reading: that object with its members in any order, blanks between tokens,
// unknown members (any well-formed value, skipped) but no repeated known member; or the array
// [<key>,<kind>,<payload>] of exactly three elements. Blanks may stand around the document and
// nothing else may follow it. Pure functions; any thread may call them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "queue/queue_entry.h"

namespace vorlan::queue {

// Appends the entry's compact JSON text to `out`. Never fails.
void encode_queue_entry(const QueueEntry& entry, std::string& out);

// Decodes the whole content of one entry file. The entry owns copies of its fields, so `bytes` may
// be released at once. The error describes the broken rule and where it was found; no caller
// shows it to anyone.
std::expected<QueueEntry, std::string> decode_queue_entry(std::string_view bytes);

// The member readers used by decode_queue_entry, positioned after a member's colon or at an element
// of the array form: a `key` or `kind` text, and the `payload` bytes.
json::ReadResult<std::string> read_entry_text_field(json::Reader& reader);
json::ReadResult<std::vector<std::uint8_t>> read_entry_payload_field(json::Reader& reader);

}  // namespace vorlan::queue

/*
 * Turns queue entries into replies, as plain JSON or as a frame, by payload size. Without a large
 * payload the queue writes the whole value and `parts` stays empty, which tells the dispatcher to
 * resolve it unframed. Otherwise the JSON is [value, places], and the places stand in the same
 * order as the parts they belong to.
 */
#include "shell/entry_replies.h"

#include "json/writer.h"
#include "queue/entry_codec.h"
#include "queue/queue.h"
#include "webview/protocol.h"

namespace vorlan::shell {
namespace {

bool goes_as_bytes(const queue::QueueEntry& entry) {
  return entry.payload.size() >= webview::kFrameMinBytes;
}

// {"key":...,"kind":...,"payload":null}: the entry with its payload's place kept for a part.
void append_entry_without_payload(std::string& out, const queue::QueueEntry& entry) {
  out.append(R"({"key":)");
  json::append_string(out, entry.key);
  out.append(R"(,"kind":)");
  json::append_string(out, entry.kind);
  out.append(R"(,"payload":null})");
}

}  // namespace

EntryReply entry_reply(std::optional<queue::QueueEntry> entry) {
  if (!entry || !goes_as_bytes(*entry)) return {queue::entry_reply_json(entry), {}};
  EntryReply reply;
  reply.json.push_back('[');
  append_entry_without_payload(reply.json, *entry);
  // The value is the entry itself, so the place needs no index before "payload".
  reply.json.append(R"(,[["payload"]]])");
  reply.parts.push_back(std::move(entry->payload));
  return reply;
}

EntryReply entry_list_reply(std::vector<queue::QueueEntry> entries) {
  bool framed = false;
  for (const queue::QueueEntry& entry : entries) framed = framed || goes_as_bytes(entry);
  if (!framed) return {*queue::respond_entry_list(std::move(entries)), {}};

  EntryReply reply;
  std::string places;
  reply.json.append("[[");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    queue::QueueEntry& entry = entries[i];
    if (i > 0) reply.json.push_back(',');
    if (!goes_as_bytes(entry)) {
      queue::encode_queue_entry(entry, reply.json);
      continue;
    }
    append_entry_without_payload(reply.json, entry);
    places.append(places.empty() ? "[" : ",[");
    // The index counts all entries, not just large ones: with entries 0 and 2 of three large, the
    // JSON ends in ],[[0,"payload"],[2,"payload"]]].
    json::append_u64(places, i);
    places.append(R"(,"payload"])");
    reply.parts.push_back(std::move(entry.payload));
  }
  reply.json.append("],[").append(places).append("]]");
  return reply;
}

}  // namespace vorlan::shell

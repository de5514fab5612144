#pragma once

// How queue_get and queue_list hand entries to the page. An entry whose payload is smaller than
// kFrameMinBytes goes as the queue's JSON form of an entry, written by the queue itself byte for
// byte (encode_queue_entry, respond_entry_list: the form of the entry files). A reply with a larger
// payload in it goes framed (webview/bridge/frame.h): the same value with null in the place of each
// large payload, and each large payload as its bytes, which the bridge script puts back as the
// array of numbers the page would have had from the JSON. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "queue/queue_entry.h"

namespace vorlan::shell {

struct EntryReply {
  // The reply value as JSON when `parts` is empty; else the frame's [value, places].
  std::string json;
  std::vector<std::vector<std::uint8_t>> parts;
};

// queue_get's reply: the entry, or null. Takes the entry so that a large payload moves into the
// reply without a copy.
EntryReply entry_reply(std::optional<queue::QueueEntry> entry);

// queue_list's reply: the entries in the order given. Each large payload moves into the reply as
// the entry is written, so the shell never holds a payload twice.
EntryReply entry_list_reply(std::vector<queue::QueueEntry> entries);

}  // namespace vorlan::shell

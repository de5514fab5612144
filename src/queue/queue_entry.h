#pragma once

// The record of the durable offline queue: what the hosted application stores and gets back.

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan::queue {

// Owns its three buffers. `key` and `kind` are UTF-8 text (any scalar value, U+0000 included);
// `payload` is any bytes. The record itself carries no limits: queue_put applies the key, kind and
// payload rules before it stores one, and a record read back from a file is not held to them.
struct QueueEntry {
  std::string key;
  std::string kind;
  std::vector<std::uint8_t> payload;

  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

}  // namespace vorlan::queue

// Entry files and command arguments come from outside: the readers must neither crash nor accept
// something that does not read back the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/members.h"
#include "json/reader.h"
#include "queue/entry_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // An accepted entry, written anew, reads back equal.
  if (auto entry = vorlan::queue::decode_queue_entry(text)) {
    std::string again;
    vorlan::queue::encode_queue_entry(*entry, again);
    const auto back = vorlan::queue::decode_queue_entry(again);
    if (!back || *back != *entry) __builtin_trap();
  }

  // Whatever the byte array reader takes is one well-formed value, ending where skipping ends.
  vorlan::json::Reader as_bytes{text};
  vorlan::json::Reader as_value{text};
  if (vorlan::json::read_byte_array(as_bytes) &&
      (!vorlan::json::skip_value(as_value) || as_value.pos != as_bytes.pos)) {
    __builtin_trap();
  }

  // Likewise for strings.
  vorlan::json::Reader as_string{text};
  vorlan::json::Reader as_skipped{text};
  if (vorlan::json::read_string(as_string) &&
      (!vorlan::json::skip_value(as_skipped) || as_skipped.pos != as_string.pos)) {
    __builtin_trap();
  }

  (void)vorlan::json::read_object_members(text);
  return 0;
}

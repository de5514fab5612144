#pragma once

// The members of one JSON object found by name in constant time, for objects that may hold
// millions of members (the arguments of a page's call), at a few bytes a member.
//
//   auto index = json::MemberIndex::read(document);
//   const std::size_t key = index->find(document, "key");
//   if (key == json::MemberIndex::npos) ... missing;
//   auto text = json::parse_string(index->value(document, key));
//
// The object is read by the rules of read_object_members (members.h): every value checked, names
// decoded by the string rules, repeated names kept, and of those the last one is the member that
// find gives. The index keeps offsets, not the document: each query takes the document again, so
// the index stays true when the buffer that holds the document moves with its owner. A member whose
// value is null can be bound to a number of the caller's, which then stands for that null (a framed
// call binds each member that stands for a part to that part's number).
//
// Queries are const and may run on several threads at once; bind() may not run beside them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace vorlan::json {

class MemberIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The largest document the index takes: its offsets are 30-bit.
  static constexpr std::size_t kMaxDocumentBytes = (std::size_t{1} << 30) - 1;

  MemberIndex() = default;

  // Reads a whole document that must be one object with optional blanks around it. A document
  // above kMaxDocumentBytes is refused.
  static ReadResult<MemberIndex> read(std::string_view document);
  // Reads one object at the reader's position, after blanks, and leaves the reader just past it.
  // The index's document is the reader's text; it too must not be above kMaxDocumentBytes.
  static ReadResult<MemberIndex> read_object_at(Reader& reader);

  // The number of members, repeated names included; they are numbered from 0 in document order.
  std::size_t size() const { return entries_.size(); }

  // The last member named `name`, or npos.
  std::size_t find(std::string_view document, std::string_view name) const;
  // find() for each of up to kMaxBatch names at once, the answers in `members`: faster than one
  // at a time when the index is far larger than the processor's caches.
  static constexpr std::size_t kMaxBatch = 64;
  void find_many(std::string_view document, std::span<const std::string_view> names,
                 std::span<std::size_t> members) const;
  // Whether `member` is named `name`.
  bool is_named(std::string_view document, std::size_t member, std::string_view name) const;
  // Whether no later member has the same name: only such a member can be found.
  bool is_last_of_its_name(std::size_t member) const;
  // The member's value text, a view into `document` ("null" for a bound member).
  std::string_view value(std::string_view document, std::size_t member) const;

  // Binds `member`, whose value must be null, to `number`; a member is bound at most once.
  void bind(std::size_t member, std::uint32_t number);
  // The number `member` is bound to, if any.
  std::optional<std::uint32_t> binding(std::size_t member) const;

 private:
  // 16 bytes a member. Names without escapes are views into the document; a name with escapes is
  // kept decoded in `escaped_names_`.
  struct Entry {
    std::uint32_t name_at;
    std::uint32_t name_size;  // with the flags below
    std::uint32_t value_at;
    std::uint32_t value_size;  // kBound: value_at holds the binding
  };
  static constexpr std::uint32_t kEscaped = 1u << 31;
  static constexpr std::uint32_t kShadowed = 1u << 30;  // a later member has the same name
  static constexpr std::uint32_t kSizeBits = kShadowed - 1;
  static constexpr std::uint32_t kBound = 0xFFFFFFFFu;

  std::string_view name_of(std::string_view document, const Entry& entry) const;
  std::size_t find_hashed(std::string_view document, std::string_view name,
                          std::uint64_t hash) const;
  void build_table(std::string_view document);
  std::uint32_t member_bits() const;
  std::uint32_t tag_of(std::uint64_t hash) const;

  std::vector<Entry> entries_;
  std::string escaped_names_;
  // Open addressing with linear probing: each slot is 0, or a member's number plus one in its low
  // `index_bits_` bits with bits of its name's hash above them.
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  unsigned index_bits_ = 0;
};

}  // namespace vorlan::json

#include "json/member_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

#include "json/big_buffer.h"

namespace vorlan::json {
namespace {

// A seed of its own for each process, so that a page cannot choose names that all fall on one
// slot and make the index quadratic.
std::uint64_t process_seed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  return seed;
}

// The two halves of the 128-bit product, folded.
__extension__ typedef unsigned __int128 Product;
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Eight bytes at a time: names are mostly short.
std::uint64_t hash_name(std::string_view name, std::uint64_t seed) {
  constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = seed ^ (name.size() * kOdd);
  const char* p = name.data();
  std::size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    hash = mix(hash ^ word, kOdd);
  }
  std::uint64_t word = 0;
  std::memcpy(&word, p, left);
  return mix(hash ^ word, kOdd ^ 0xA0761D6478BD642Fu);
}

}  // namespace

ReadResult<MemberIndex> MemberIndex::read(std::string_view document) {
  Reader reader{document};
  auto index = read_object_at(reader);
  if (!index) return index;
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());
  return index;
}

ReadResult<MemberIndex> MemberIndex::read_object_at(Reader& reader) {
  const std::string_view document = reader.text;
  if (document.size() > kMaxDocumentBytes) {
    return std::unexpected(ReadError{"object too large to index", reader.pos});
  }
  MemberIndex index;
  // Room for as many members as the rest of the text could hold ("":0 and a comma each): only
  // what is used is ever touched, and nothing is copied as the list grows. First touches of
  // fresh memory dominate the cost on some machines, so the list asks for huge pages.
  const std::size_t most = (document.size() - reader.pos) / 5 + 1;
  index.entries_.reserve(most);
  prefer_huge_pages(index.entries_.data(), most * sizeof(Entry));
  auto read = read_object(
      reader, [&](std::string name, Reader& r, std::string_view written) -> ReadResult<void> {
        Entry entry{};
        // A name written without escapes is used where it stands: every escape is longer than
        // what it stands for.
        if (name.size() == written.size()) {
          entry.name_at = static_cast<std::uint32_t>(written.data() - document.data());
          entry.name_size = static_cast<std::uint32_t>(written.size());
        } else {
          entry.name_at = static_cast<std::uint32_t>(index.escaped_names_.size());
          entry.name_size = static_cast<std::uint32_t>(name.size()) | kEscaped;
          index.escaped_names_ += name;
        }
        skip_blanks(r);
        const std::size_t value_at = r.pos;
        if (auto skipped = skip_value(r); !skipped) return skipped;
        entry.value_at = static_cast<std::uint32_t>(value_at);
        entry.value_size = static_cast<std::uint32_t>(r.pos - value_at);
        index.entries_.push_back(entry);
        return {};
      });
  if (!read) return std::unexpected(read.error());
  index.build_table(document);
  return index;
}

std::string_view MemberIndex::name_of(std::string_view document, const Entry& entry) const {
  const std::size_t size = entry.name_size & kSizeBits;
  return (entry.name_size & kEscaped) != 0
             ? std::string_view(escaped_names_).substr(entry.name_at, size)
             : document.substr(entry.name_at, size);
}

// Each slot holds the member's number plus one in its low bits and, above them, bits of the name's
// hash: most slots of other names are passed over without reading their member.
void MemberIndex::build_table(std::string_view document) {
  std::size_t capacity = 16;
  while (capacity * 5 < entries_.size() * 8) capacity *= 2;  // at most 62.5% full
  slots_.reserve(capacity);
  prefer_huge_pages(slots_.data(), capacity * sizeof(std::uint32_t));
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
  index_bits_ = static_cast<unsigned>(std::bit_width(entries_.size()));
  const std::uint64_t seed = process_seed();
  // The hashes of the next few members are taken ahead and their slots fetched into the cache
  // while the current one goes in: the slots of a large table are far apart.
  constexpr std::size_t kAhead = 16;
  std::uint64_t ahead[kAhead];
  const std::size_t count = entries_.size();
  auto take_ahead = [&](std::size_t member) {
    const std::uint64_t hash = hash_name(name_of(document, entries_[member]), seed);
    ahead[member % kAhead] = hash;
    __builtin_prefetch(&slots_[hash & mask_], 1);
  };
  for (std::size_t member = 0; member < count && member < kAhead; ++member) take_ahead(member);
  for (std::size_t member = 0; member < count; ++member) {
    const std::uint64_t hash = ahead[member % kAhead];
    if (member + kAhead < count) take_ahead(member + kAhead);
    const std::string_view name = name_of(document, entries_[member]);
    const std::uint32_t tag = tag_of(hash);
    std::size_t slot = hash & mask_;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask_) {
      if ((slots_[slot] & ~member_bits()) != tag) continue;
      Entry& earlier = entries_[(slots_[slot] & member_bits()) - 1];
      if (name_of(document, earlier) == name) {
        earlier.name_size |= kShadowed;
        break;
      }
    }
    slots_[slot] = tag | static_cast<std::uint32_t>(member + 1);
  }
}

std::uint32_t MemberIndex::member_bits() const {
  return static_cast<std::uint32_t>((std::uint64_t{1} << index_bits_) - 1);
}

std::uint32_t MemberIndex::tag_of(std::uint64_t hash) const {
  return static_cast<std::uint32_t>(hash >> 32) & ~member_bits();
}

std::size_t MemberIndex::find(std::string_view document, std::string_view name) const {
  if (slots_.empty()) return npos;
  return find_hashed(document, name, hash_name(name, process_seed()));
}

std::size_t MemberIndex::find_hashed(std::string_view document, std::string_view name,
                                     std::uint64_t hash) const {
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t slot = hash & mask_; slots_[slot] != 0; slot = (slot + 1) & mask_) {
    if ((slots_[slot] & ~member_bits()) != tag) continue;
    const std::size_t member = (slots_[slot] & member_bits()) - 1;
    if (name_of(document, entries_[member]) == name) return member;
  }
  return npos;
}

// Each look-up waits on up to three far reads in turn: its slot, the member there, and that
// member's name. Taken one name at a time, the waits add up; here each step is first started for
// every name of the batch, so that the batch's reads overlap.
void MemberIndex::find_many(std::string_view document, std::span<const std::string_view> names,
                            std::span<std::size_t> members) const {
  std::uint64_t hashes[kMaxBatch];
  std::size_t candidates[kMaxBatch];
  const std::size_t count = std::min({names.size(), members.size(), kMaxBatch});
  if (slots_.empty()) {
    std::fill_n(members.begin(), count, npos);
    return;
  }
  const std::uint64_t seed = process_seed();
  for (std::size_t i = 0; i < count; ++i) {
    hashes[i] = hash_name(names[i], seed);
    __builtin_prefetch(&slots_[hashes[i] & mask_]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    candidates[i] = npos;
    const std::uint32_t tag = tag_of(hashes[i]);
    for (std::size_t slot = hashes[i] & mask_; slots_[slot] != 0; slot = (slot + 1) & mask_) {
      if ((slots_[slot] & ~member_bits()) == tag) {
        candidates[i] = (slots_[slot] & member_bits()) - 1;
        __builtin_prefetch(&entries_[candidates[i]]);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (candidates[i] != npos)
      __builtin_prefetch(name_of(document, entries_[candidates[i]]).data());
  }
  for (std::size_t i = 0; i < count; ++i) members[i] = find_hashed(document, names[i], hashes[i]);
}

bool MemberIndex::is_named(std::string_view document, std::size_t member,
                           std::string_view name) const {
  return name_of(document, entries_[member]) == name;
}

bool MemberIndex::is_last_of_its_name(std::size_t member) const {
  return (entries_[member].name_size & kShadowed) == 0;
}

std::string_view MemberIndex::value(std::string_view document, std::size_t member) const {
  const Entry& entry = entries_[member];
  return entry.value_size == kBound ? "null" : document.substr(entry.value_at, entry.value_size);
}

void MemberIndex::bind(std::size_t member, std::uint32_t number) {
  entries_[member].value_at = number;
  entries_[member].value_size = kBound;
}

std::optional<std::uint32_t> MemberIndex::binding(std::size_t member) const {
  const Entry& entry = entries_[member];
  if (entry.value_size != kBound) return std::nullopt;
  return entry.value_at;
}

}  // namespace vorlan::json

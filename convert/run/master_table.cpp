/*
 * Holds master rows in an open-addressing hash index whose slots point at records packed into
 * large chunks. add composes a row's key, looks for its slot and stores key and taken texts there;
 * fill composes the same key from a row of the points and hands back views into the stored record.
 * Those views stay good only while the table keeps its chunks, so replacing or destroying the
 * table ends them.
 */
#include "run/master_table.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "read/input_layout.h"

namespace varnolt {

namespace {

// Storage comes in chunks of this size; a record larger than one gets a
// chunk of its own.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

void PutLength(std::string& out, std::size_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

std::uint32_t GetLength(const char* at) {
  std::uint32_t n = 0;
  // Copied rather than read through a pointer, since records are packed without padding and a
  // length may stand at any address.
  std::memcpy(&n, at, sizeof n);
  return n;
}

// A record's key, as stored before its texts.
std::string_view KeyOf(const char* record) {
  return {record + sizeof(std::uint32_t), GetLength(record)};
}

std::size_t Hash(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

// The key of `row`: each key field's text after its length, so that no
// two keys run together whatever their texts hold.
void ComposeKey(std::string& key, const BlockRow& row,
                const InputLayout& layout,
                std::span<const std::size_t> fields) {
  key.clear();
  for (const std::size_t field : fields) {
    const std::string_view text = row.columns[layout.slotOf(field)];
    PutLength(key, text.size());
    key.append(text);
  }
}

}  // namespace

MasterTable::MasterTable(const Join& join) : join_(&join) {
  index_.assign(1024, nullptr);
}

MasterTable::~MasterTable() = default;

std::size_t MasterTable::bytes() const noexcept {
  return stored_ + index_.size() * sizeof(const char*);
}

std::size_t MasterTable::slotOf(std::string_view key, std::size_t hash) const {
  // The mask works as a modulo only because the index size is a power of two: it starts at 1024
  // and only doubles. The search ends because add keeps empty slots in the index.
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = hash & mask;
  while (index_[slot] != nullptr && KeyOf(index_[slot]) != key) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void MasterTable::grow() {
  std::vector<const char*> old(index_.size() * 2, nullptr);
  old.swap(index_);
  for (const char* record : old) {
    if (record != nullptr) {
      const std::string_view key = KeyOf(record);
      // Only the pointers move; the records stay where they are. The keys are distinct, so each
      // search ends at an empty slot.
      index_[slotOf(key, Hash(key))] = record;
    }
  }
}

const char* MasterTable::store(std::string_view key, const BlockRow& row,
                               const InputLayout& layout) {
  std::size_t size = sizeof(std::uint32_t) + key.size();
  for (const JoinedField& take : join_->takes) {
    size += sizeof(std::uint32_t) +
            row.columns[layout.slotOf(take.masterField)].size();
  }
  // A chunk is never resized once made, and growing chunks_ moves the inner vectors without moving
  // their bytes, so earlier record pointers hold. The unused tail of the previous chunk is given
  // up.
  if (chunks_.empty() || chunkSize_ - chunkUsed_ < size) {
    chunkSize_ = std::max(kChunkBytes, size);
    chunks_.emplace_back(chunkSize_);
    chunkUsed_ = 0;
    stored_ += chunkSize_;
  }
  char* record = chunks_.back().data() + chunkUsed_;
  char* at = record;
  auto put = [&](std::string_view text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    std::memcpy(at, &n, sizeof n);
    at += sizeof n;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    if (text.find('\0') != std::string_view::npos) holdsNul_ = true;
    at += text.size();
  };
  put(key);
  for (const JoinedField& take : join_->takes) {
    put(row.columns[layout.slotOf(take.masterField)]);
  }
  chunkUsed_ += size;
  return record;
}

bool MasterTable::add(const BlockRow& row, const InputLayout& layout) {
  ComposeKey(key_, row, layout, join_->masterKey);
  const std::size_t hash = Hash(key_);
  std::size_t slot = slotOf(key_, hash);
  if (index_[slot] != nullptr) return false;
  // At most half full, so that a search ends soon.
  if ((rows_ + 1) * 2 > index_.size()) {
    // With 1024 slots the 513th key doubles the index, as 513 * 2 is 1026. The slot must then be
    // searched again, because the mask has changed.
    grow();
    slot = slotOf(key_, hash);
  }
  index_[slot] = store(key_, row, layout);
  ++rows_;
  return true;
}

bool MasterTable::fill(BlockRow& row, const InputLayout& layout) {
  // The key fields must match those of masterKey in number and order, since whole composed keys
  // are compared.
  ComposeKey(key_, row, layout, join_->key);
  const char* record = index_[slotOf(key_, Hash(key_))];
  if (record == nullptr) return false;
  const char* at = record + sizeof(std::uint32_t) + GetLength(record);
  // The texts carry no names, so they must be read in the order of takes in which store wrote
  // them.
  for (const JoinedField& take : join_->takes) {
    const std::uint32_t n = GetLength(at);
    at += sizeof n;
    row.columns[layout.slotOf(take.field)] = std::string_view(at, n);
    at += n;
  }
  return true;
}

}  // namespace varnolt

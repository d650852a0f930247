// The rows of a master file that a join needs, held for the whole run: the
// key of each row and the texts of the fields the join takes, in storage
// of their own, so that a row of the points may point into them for as
// long as it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "schema/data_set.h"
#include "schema/row.h"

namespace varnolt {

class InputLayout;

class MasterTable {
 public:
  explicit MasterTable(const Join& join);
  MasterTable(const MasterTable&) = delete;
  MasterTable& operator=(const MasterTable&) = delete;
  MasterTable(MasterTable&&) noexcept = default;
  MasterTable& operator=(MasterTable&&) noexcept = default;
  ~MasterTable();

  const Join& join() const noexcept { return *join_; }

  // Adds the master row `row`, cut by `layout` (a layout of the join's
  // master). The first row of a key counts: returns false, and keeps
  // nothing, for a key already held.
  bool add(const BlockRow& row, const InputLayout& layout);

  // Puts the texts the join takes from the master row of `row`'s key into
  // `row`, a row of the points cut by `layout`. Returns false, with those
  // fields left as they are (empty), when the master holds no such key.
  bool fill(BlockRow& row, const InputLayout& layout);

  std::size_t rows() const noexcept { return rows_; }
  // Whether a text it holds has a NUL byte (BlockRow::mayHoldNul).
  bool mayHoldNul() const noexcept { return holdsNul_; }
  // The bytes held: the texts and the index.
  std::size_t bytes() const noexcept;

 private:
  // One key's record: the key, then each taken text, each after its length.
  const char* store(std::string_view key, const BlockRow& row,
                    const InputLayout& layout);
  // The index's slot of `key`: where it is, or the empty slot it would go.
  std::size_t slotOf(std::string_view key, std::size_t hash) const;
  void grow();

  const Join* join_;
  std::string key_;  // the key being looked up, reused
  std::vector<std::vector<char>> chunks_;
  std::size_t chunkUsed_ = 0;
  std::size_t chunkSize_ = 0;
  std::size_t stored_ = 0;          // bytes in chunks_
  std::vector<const char*> index_;  // open addressing; null for free
  std::size_t rows_ = 0;
  bool holdsNul_ = false;
};

}  // namespace varnolt

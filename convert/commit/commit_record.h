// The record of a commit in progress, written beside the output and flushed
// before the first file moves, removed when the last has. A run that finds
// one finishes that commit: every new file it names was whole and on the
// disk before the record was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

struct CommitRecord {
  struct Move {
    std::string ext;   // ".shp", ".gpkg", ...
    int restaged = 0;  // which staging of `ext`: 0 the first, n "-n"
    // The new file itself, which a move keeps: its file number (inode, or
    // Windows' file index) and size, to tell it at its staged or its final
    // name. Unknown (false) in the records of earlier versions.
    bool known = false;
    std::uint64_t fileNumber = 0;
    std::uint64_t size = 0;
    bool operator==(const Move&) const = default;
  };

  // The run's temporaries are the output's stem, ".~tmp", this suffix
  // (16 hexadecimal digits), then "-n" for a restaged file and the ext.
  std::string suffix;
  std::vector<Move> moves;            // in the order they are made
  std::vector<std::string> discards;  // exts whose earlier file goes

  // An ext the layer writes: a dot and a few lower-case ASCII letters or
  // digits, and for a file SQLite keeps beside a GeoPackage "-journal",
  // "-wal" or "-shm" after it. Nothing else names a file in a record or a
  // temporary's name.
  static bool IsExt(std::string_view ext);

  std::string encode() const;
  // Nothing for a record that is torn, or that names anything but the
  // temporaries and the layer's own files.
  static std::optional<CommitRecord> Decode(std::string_view bytes);

  bool operator==(const CommitRecord&) const = default;
};

}  // namespace varnolt

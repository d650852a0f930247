/*
 * Turns a commit record into lines of text and back. encode() writes the fixed first line, the
 * suffix, the moves in order, the discards and last an "end" line with a checksum of all before
 * it. Decode() takes the lines off one by one and returns a record only from a matching "end"
 * line, so text cut short at any point gives nothing. An unknown key or a malformed value refuses
 * the whole record.
 */
#include "commit/commit_record.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace varnolt {

namespace {

constexpr std::string_view kFirstLine = "varnolt commit 1\n";
constexpr std::size_t kSuffixLength = 16;

// FNV-1a, 64 bits: enough to tell a whole record from a torn one.
std::string Checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016llx",
                static_cast<unsigned long long>(hash));
  return text.data();
}

bool IsHex(std::string_view text) {
  // True for an empty text too, so Decode() checks the length first.
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A decimal number of at most `digits` digits that fits 64 bits.
bool Decimal(std::string_view text, std::size_t digits, std::uint64_t& value) {
  if (text.empty() || text.size() > digits ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. After 1844674407370955161 a digit 5 still
    // gives the largest 64-bit number; for a 6 the limit is 1844674407370955160, and the text is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Takes the next line off the front of `bytes`, without its "\n".
std::optional<std::string_view> NextLine(std::string_view& bytes) {
  const auto end = bytes.find('\n');
  // A last line without its "\n" counts as none, so a half-written line is never parsed.
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = bytes.substr(0, end);
  bytes.remove_prefix(end + 1);
  return line;
}

}  // namespace

bool CommitRecord::IsExt(std::string_view ext) {
  // A file SQLite keeps beside a database goes with it: ".gpkg-wal".
  for (const std::string_view companion : {"-journal", "-wal", "-shm"}) {
    // The length and letters are then checked on what is left: ".gpkg-wal" is judged as ".gpkg",
    // while "-wal" alone leaves nothing and fails.
    if (ext.ends_with(companion)) {
      ext.remove_suffix(companion.size());
      break;
    }
  }
  return ext.size() >= 2 && ext.size() <= 8 && ext[0] == '.' &&
         ext.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 1) ==
             std::string_view::npos;
}

std::string CommitRecord::encode() const {
  std::string text(kFirstLine);
  text.append("suffix ").append(suffix).append("\n");
  for (const auto& m : moves) {
    text.append("move ").append(m.ext).append(" ");
    text.append(std::to_string(m.restaged));
    if (m.known) {
      text.append(" ").append(std::to_string(m.fileNumber));
      text.append(" ").append(std::to_string(m.size));
    }
    text.append("\n");
  }
  for (const auto& ext : discards) text.append("discard ").append(ext) += '\n';
  const std::string sum = Checksum(text);
  text.append("end ").append(sum) += '\n';
  return text;
}

std::optional<CommitRecord> CommitRecord::Decode(std::string_view bytes) {
  const std::string_view all = bytes;
  if (bytes.substr(0, kFirstLine.size()) != kFirstLine) return std::nullopt;
  bytes.remove_prefix(kFirstLine.size());
  CommitRecord record;
  bool haveSuffix = false;
  while (const auto line = NextLine(bytes)) {
    const auto space = line->find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view key = line->substr(0, space);
    const std::string_view value = line->substr(space + 1);
    if (key == "end") {
      // Where the "end" line starts, which is how much the checksum covers. With a suffix and one
      // "move .shp 0", the lines take 17 + 24 + 12 + 21 = 74 bytes; nothing follows, so 74 - 0 -
      // 20 - 1 = 53.
      const std::size_t body = all.size() - bytes.size() - line->size() - 1;
      if (!bytes.empty() || !haveSuffix ||
          value != Checksum(all.substr(0, body))) {
        return std::nullopt;
      }
      return record;
    }
    if (key == "suffix") {
      if (value.size() != kSuffixLength || !IsHex(value)) return std::nullopt;
      record.suffix = value;
      haveSuffix = true;
    } else if (key == "move") {
      // ".shp 0", or ".shp 0 FILE-NUMBER SIZE"
      std::vector<std::string_view> words;
      // Two spaces in a row give an empty word, which the count of words, IsExt() or Decimal()
      // then refuses.
      for (std::string_view rest = value;;) {
        const auto gap = rest.find(' ');
        words.push_back(rest.substr(0, gap));
        if (gap == std::string_view::npos) break;
        rest.remove_prefix(gap + 1);
      }
      if ((words.size() != 2 && words.size() != 4) || !IsExt(words[0])) {
        return std::nullopt;
      }
      CommitRecord::Move move;
      move.ext = words[0];
      std::uint64_t restaged = 0;
      // Four digits stop at 9999, so the cast to int keeps the value.
      if (!Decimal(words[1], 4, restaged)) return std::nullopt;
      move.restaged = static_cast<int>(restaged);
      if (words.size() == 4) {
        move.known = true;
        if (!Decimal(words[2], 20, move.fileNumber) ||
            !Decimal(words[3], 20, move.size)) {
          return std::nullopt;
        }
      }
      record.moves.push_back(std::move(move));
    } else if (key == "discard") {
      if (!IsExt(value)) return std::nullopt;
      record.discards.emplace_back(value);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;  // torn before its end line
}

}  // namespace varnolt

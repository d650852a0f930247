#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "errors.h"
#include "fixtures.h"
#include "read/block_reader.h"
#include "read/read_ahead.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::Sjis;
using test::TempDir;
using test::WriteBytes;

// The 13 columns of the original layout, each into the row's slot of the
// same number.
constexpr std::size_t kColumns = 13;
constexpr std::array<std::uint8_t, kColumns> kInOrder = {0, 1, 2, 3,  4,  5, 6,
                                                         7, 8, 9, 10, 11, 12};

std::vector<std::string> Cut(std::string_view line) {
  BlockRow row;
  CutRow(line, kInOrder, row);
  return {row.columns.begin(), row.columns.begin() + kColumns};
}

TEST(CutFieldTest, TakesColumnsOffTheFront) {
  const std::string quotedJapanese = Sjis("\"飯野町字東\"");
  struct Case {
    std::string line;
    std::vector<std::string> firstColumns;  // the rest are empty
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a,,b", {"a", "", "b"}},
      {"a,b,", {"a", "b", ""}},
      {"", {}},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}},
      {quotedJapanese + ", x ", {quotedJapanese, " x "}},
  };
  for (const auto& c : cases) {
    auto expected = c.firstColumns;
    expected.resize(kColumns);
    EXPECT_EQ(Cut(c.line), expected) << c.line;
  }
}

TEST(CutFieldTest, LeavesTheRestOfTheLine) {
  std::string_view line = "ab,cd,ef";
  std::string_view column;
  CutField(line, column);
  EXPECT_EQ(column, "ab");
  EXPECT_EQ(line, "cd,ef");
  CutField(line, column);
  CutField(line, column);
  EXPECT_EQ(column, "ef");
  EXPECT_TRUE(line.empty());
  CutField(line, column);
  EXPECT_EQ(column, "");
}

TEST(CutFieldTest, CuttingARowIsThirteenCuts) {
  // Lines of commas and letters of every length up to 300 bytes, with
  // commas close together or far apart: more than one 16-byte block, more
  // than one 64-byte word, more or fewer than 13 commas.
  std::mt19937 rng(7);
  for (int n = 0; n < 6000; ++n) {
    std::string line(static_cast<std::size_t>(rng() % 300), 'a');
    const unsigned spacing = 2 + static_cast<unsigned>(n % 40);
    for (char& c : line)
      c = rng() % spacing == 0 ? ',' : static_cast<char>('a' + rng() % 26);
    BlockRow row;
    CutRow(line, kInOrder, row);
    std::string_view rest = line;
    for (std::size_t i = 0; i < kColumns; ++i) {
      std::string_view column;
      CutField(rest, column);
      ASSERT_EQ(row.columns[i], column) << line << " column " << i + 1;
    }
  }
}

std::vector<std::string> ReadAll(
    const std::string& bytes,
    std::size_t blockSize = BlockFileReader::kDefaultBlockSize) {
  TempDir dir;
  const std::string name = dir.file("in.csv");
  WriteBytes(name, bytes);
  BlockFileReader reader(name, blockSize);
  std::vector<std::string> lines;
  while (!reader.atEnd()) lines.emplace_back(reader.readLine());
  return lines;
}

TEST(BlockFileReaderTest, SplitsLinesAtEveryKindOfLineEnd) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR LF", "h\r\na\r\nb\r\n", {"h", "a", "b"}},
      {"last line without line end", "h\r\na", {"h", "a"}},
      {"doubled CR LF at the end", "h\r\na\r\n\r\n", {"h", "a", ""}},
      {"LF alone", "h\na\nb\n", {"h", "a", "b"}},
      {"CR alone", "h\ra\rb", {"h", "a", "b"}},
      {"CR CR LF", "h\r\r\na", {"h", "", "a"}},
      {"LF CR is two ends", "h\n\ra", {"h", "", "a"}},
      {"empty file", "", {}},
      {"Ctrl-Z ends the input",
       "h\r\na\x1A"
       "b\r\nc\r\n",
       {"h", "a"}},
      {"Ctrl-Z after a line end",
       "h\r\n\x1A"
       "a\r\n",
       {"h"}},
      {"Ctrl-Z between CR and LF", "h\r\x1A\na", {"h"}},
      {"NUL is an ordinary byte",
       std::string("h\r\na\0b\r\n", 8),
       {"h", std::string("a\0b", 3)}},
  };
  // Small reads put every line end and Ctrl-Z on a boundary between reads.
  for (const std::size_t blockSize :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
        BlockFileReader::kDefaultBlockSize}) {
    for (const auto& c : cases) {
      EXPECT_EQ(ReadAll(c.bytes, blockSize), c.lines)
          << c.what << ", block " << blockSize;
    }
  }
}

TEST(BlockFileReaderTest, ReadsLinesLongerThanItsBuffer) {
  const std::string longLine(LineTooLongError::kMaxLineBytes, 'x');
  for (const std::size_t block : {std::size_t{4096}, std::size_t{7},
                                  BlockFileReader::kDefaultBlockSize}) {
    EXPECT_EQ(ReadAll("h\r\n" + longLine + "\r\nz", block),
              (std::vector<std::string>{"h", longLine, "z"}))
        << block;
  }
}

// Memory stays bounded whatever a file holds: a line one byte over the
// limit ends the reading with the file and the line, whether it lies in one
// read of the file or spans many, and whether a line end follows.
TEST(BlockFileReaderTest, RefusesALineOverTheLimit) {
  const std::string tooLong(LineTooLongError::kMaxLineBytes + 1, 'x');
  for (const std::size_t block : {std::size_t{4096}, std::size_t{7},
                                  BlockFileReader::kDefaultBlockSize}) {
    for (const char* end : {"\r\nz", ""}) {
      TempDir dir;
      const std::string name = dir.file("in.csv");
      WriteBytes(name, "h\r\nok\n" + tooLong + end);
      BlockFileReader reader(name, block);
      EXPECT_EQ(reader.readLine(), "h");
      EXPECT_EQ(reader.readLine(), "ok");
      try {
        reader.readLine();
        ADD_FAILURE() << "no failure, block " << block;
      } catch (const LineTooLongError& e) {
        EXPECT_EQ(e.file(), name);
        EXPECT_EQ(e.line(), 3);
        EXPECT_EQ(
            e.message(),
            "行が長すぎます (64 KB 超)。位置参照情報のファイルではないか、"
            "壊れています。ダウンロードした CSV か ZIP ファイルを指定して"
            "ください");
      }
    }
  }
}

TEST(BlockFileReaderTest, OpenFailuresCarryTheMessageAndTheFile) {
  TempDir dir;
  struct Case {
    std::string name;
    int code;
    const char* message;
  } cases[] = {
      {dir.file("missing.csv"), 2, "ファイルが見つかりません"},
      {"", test::kNoFolderCode, test::kNoFolderMessage},
      {dir.path().string(), 5, "ファイルへのアクセスが拒否されました"},
      {dir.file("missing/in.csv"), test::kNoFolderCode, test::kNoFolderMessage},
  };
  for (const auto& c : cases) {
    try {
      BlockFileReader reader(c.name);
      ADD_FAILURE() << "opened " << c.name;
    } catch (const IoError& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
      EXPECT_STREQ(e.what(), c.message) << c.name;
      EXPECT_EQ(e.file(), c.name);
    }
  }
}

// A source of `size` numbered bytes that fails at a read that would pass
// `failAt` bytes.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(std::size_t size, std::size_t failAt = SIZE_MAX)
      : size_(size), failAt_(failAt) {}
  std::size_t read(char* data, std::size_t size) override {
    const std::size_t n = std::min(size, size_ - done_);
    if (done_ + n > failAt_) throw ConvertError("broken", "member.csv");
    for (std::size_t i = 0; i < n; ++i) {
      data[i] = static_cast<char>((done_ + i) % 251);
    }
    done_ += n;
    return n;
  }
  std::uint64_t size() const override { return size_; }
  std::optional<FileId> fileId() const override { return std::nullopt; }

 private:
  std::size_t size_;
  std::size_t failAt_;
  std::size_t done_ = 0;
};

std::string ReadThrough(ByteSource& source, std::size_t readSize) {
  std::string all;
  std::string buffer(readSize, '\0');
  for (;;) {
    const std::size_t n = source.read(buffer.data(), buffer.size());
    all.append(buffer, 0, n);
    if (n < buffer.size()) return all;
  }
}

TEST(ReadAheadSourceTest, HandsOnEveryByteInOrder) {
  constexpr std::size_t kBlock = ReadAheadSource::kBlockSize;
  // Sizes around the block size, and reads smaller and larger than a block.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1,
                                 kBlock, kBlock + 1, 5 * kBlock + 17}) {
    for (const std::size_t readSize : {std::size_t{7}, kBlock, 3 * kBlock}) {
      ReadAheadSource ahead(std::make_unique<CountingSource>(size));
      CountingSource direct(size);
      EXPECT_EQ(ReadThrough(ahead, readSize), ReadThrough(direct, size + 1))
          << size << " bytes read " << readSize << " at a time";
      EXPECT_EQ(ahead.size(), size);
    }
  }
}

TEST(ReadAheadSourceTest, AFailureComesAfterTheBytesBeforeIt) {
  constexpr std::size_t kFailAt = 3 * ReadAheadSource::kBlockSize + 5;
  ReadAheadSource ahead(
      std::make_unique<CountingSource>(10 * kFailAt, kFailAt));
  std::string buffer(ReadAheadSource::kBlockSize, '\0');
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ahead.read(buffer.data(), buffer.size()), buffer.size());
  }
  try {
    ahead.read(buffer.data(), buffer.size());
    ADD_FAILURE() << "read past the failure";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "broken");
    EXPECT_EQ(e.file(), "member.csv");
  }
}

TEST(ReadAheadSourceTest, StopsWhenLeftEarly) {
  // The header pass reads one line and drops the source: the thread must
  // not go on reading a large member, nor keep the destructor waiting.
  ReadAheadSource ahead(std::make_unique<CountingSource>(std::size_t{1} << 40));
  char byte = 0;
  EXPECT_EQ(ahead.read(&byte, 1), 1U);
}

}  // namespace
}  // namespace varnolt

// Runs that fail, one of each kind a user can meet, for the front ends'
// tests: each must say which file the failure is about, and the line where
// there is one. Plain C++, so that the command line's tests (GoogleTest)
// and the window's (Qt Test) read the same table.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace varnolt::test {

// The table fills these fields by position, so a field added in the middle shifts the values of
// every row.
struct FailureCase {
  const char* what;
  // Writes the case's files into the folder `dir`.
  std::function<void(const std::filesystem::path& dir)> setUp;
  std::vector<std::string> inputs;  // relative to the folder
  std::string output;               // relative to the folder
  bool xy = false;
  // A CSV file inside a ZIP file is named as the archive, a slash and the member: "in.zip/13.csv".
  std::string named;      // the file the failure names, relative
  std::int64_t line = 0;  // the input line it names, 0 for none
};

namespace failure_files {

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the run starts. Binary mode keeps each \r\n as it is on Windows.
inline void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Header and row are plain ASCII, which reads the same in Shift_JIS and UTF-8. Putting kBom in
// front is thus all it takes to turn the same text into a UTF-8 file.
inline const std::string kBlockHeader =
    "ken,city,ooaza,gaiku,kei,x,y,ido,keido,takuf,daif,riref1,riref2\r\n";
inline const std::string kGoodLine = "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
inline const std::string kBom = "\xEF\xBB\xBF";
inline const std::string kTownHeader =
    "\"都道府県コード\",\"都道府県名\",\"市区町村コード\",\"市区町村名\","
    "\"大字町丁目コード\",\"大字町丁目名\",\"緯度\",\"経度\","
    "\"原典資料コード\",\"大字・字・丁目区分コード\"\r\n";
inline const std::string kTownLine =
    "\"07\",\"福島県\",\"07201\",\"福島市\",\"072010001000\",\"東\","
    "\"37.5\",\"140.5\",\"1\",\"1\"\r\n";

// The CRC-32 that ZIP uses, worked out bit by bit without a table. The mask 0u - (crc & 1u) is all
// ones when the bit shifted out is 1 and zero otherwise, so the polynomial is applied only when
// needed. Empty input gives 0.
inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A ZIP file of one member stored as is, written by hand so that it can
// be wrong in the ways the tests need: its flags (bit 0: encrypted), its
// method's number, or its CRC.
inline std::string OneMemberZip(const std::string& name,
                                const std::string& data,
                                std::uint16_t flags = 0,
                                std::uint16_t method = 0,
                                std::uint32_t crcChange = 0) {
  // Appends the low bytes of a value, lowest first, as ZIP stores its numbers: 0x04034b50 in four
  // bytes becomes 50 4B 03 04, "PK" and two marks.
  auto le = [](std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // Any crcChange but 0 gives a wrong sum. It goes into both headers, so they agree with each
  // other and only the data contradicts them.
  const std::uint32_t crc = Crc32(data) ^ crcChange;
  const auto size = static_cast<std::uint32_t>(data.size());
  const auto nameSize = static_cast<std::uint32_t>(name.size());
  std::string zip;
  le(zip, 0x04034b50, 4);
  // Version needed, flags, method, time and date. The date 0x21 is month 1, day 1 of year 0, which
  // ZIP counts from 1980.
  for (const std::uint32_t v :
       {20u, std::uint32_t{flags}, std::uint32_t{method}, 0u, 0x21u})
    le(zip, v, 2);
  le(zip, crc, 4);
  // Compressed and plain size are equal because the data is stored as is, even when `method`
  // claims otherwise.
  le(zip, size, 4);
  le(zip, size, 4);
  le(zip, nameSize, 2);
  le(zip, 0, 2);
  zip += name + data;
  // Must be taken before the directory's signature is added, as it is the offset the end record
  // gives. For "13.csv" it is 30 + 6 + the data's size.
  const auto central = static_cast<std::uint32_t>(zip.size());
  le(zip, 0x02014b50, 4);
  for (const std::uint32_t v :
       {20u, 20u, std::uint32_t{flags}, std::uint32_t{method}, 0u, 0x21u})
    le(zip, v, 2);
  le(zip, crc, 4);
  le(zip, size, 4);
  le(zip, size, 4);
  le(zip, nameSize, 2);
  for (int i = 0; i < 4; ++i) le(zip, 0, 2);  // extra, comment, disk, attrs
  le(zip, 0, 4);                              // external attributes
  le(zip, 0, 4);                              // the local header's offset
  zip += name;
  // Also taken before the next signature: 46 bytes plus the name, so 52 for "13.csv".
  const auto centralSize = static_cast<std::uint32_t>(zip.size()) - central;
  le(zip, 0x06054b50, 4);
  // Two 16-bit disk numbers, both 0, written in one go. The two ones after them count the entries
  // on this disk and in total.
  le(zip, 0, 4);
  le(zip, 1, 2);
  le(zip, 1, 2);
  le(zip, centralSize, 4);
  le(zip, central, 4);
  le(zip, 0, 2);
  return zip;
}

}  // namespace failure_files

inline std::vector<FailureCase> FailureCases() {
  namespace f = failure_files;
  using Dir = const std::filesystem::path&;
  // The lambdas below capture this by value because setUp is called after this function has
  // returned, when a reference would dangle.
  const std::string csv = f::kBlockHeader + f::kGoodLine;
  std::vector<FailureCase> cases = {
      {"a missing input",
       [](Dir) {},
       {"missing.csv"},
       "out",
       false,
       "missing.csv",
       0},
      {"a coordinate that is no number",
       [](Dir d) {
         f::Write(d / "in.csv", f::kBlockHeader + f::kGoodLine +
                                    "a,b,c,1,9,1.5,2.5,35.5,abc,0,1,0,0\r\n");
       },
       {"in.csv"},
       "out",
       false,
       "in.csv",
       3},
      {"a line too long to be a line of these files",
       [](Dir d) {
         f::Write(d / "in.csv",
                  f::kBlockHeader + std::string(70000, 'a') + "\r\n");
       },
       {"in.csv"},
       "out",
       false,
       "in.csv",
       2},
      {"a .zip that is no ZIP file",
       [](Dir d) { f::Write(d / "in.zip", "<html>not found</html>"); },
       {"in.zip"},
       "out",
       false,
       "in.zip",
       0},
      {"a ZIP file without a CSV file",
       [](Dir d) {
         f::Write(d / "in.zip", f::OneMemberZip("readme.txt", "text"));
       },
       {"in.zip"},
       "out",
       false,
       "in.zip",
       0},
      {"a member whose CRC is wrong",
       [csv](Dir d) {
         f::Write(d / "in.zip", f::OneMemberZip("13.csv", csv, 0, 0, 1));
       },
       {"in.zip"},
       "out",
       false,
       "in.zip/13.csv",
       0},
      {"an encrypted member",
       [csv](Dir d) {
         f::Write(d / "in.zip", f::OneMemberZip("13.csv", csv, 1));
       },
       {"in.zip"},
       "out",
       false,
       "in.zip/13.csv",
       0},
      {"a member compressed with bzip2",
       [csv](Dir d) {
         // The data is not really bzip2; only the method number says so, and the reader has to
         // refuse the member on that alone.
         f::Write(d / "in.zip", f::OneMemberZip("13.csv", csv, 0, 12));
       },
       {"in.zip"},
       "out",
       false,
       "in.zip/13.csv",
       0},
      {"a folder with nothing to read",
       [](Dir d) { std::filesystem::create_directory(d / "empty"); },
       {"empty"},
       "out",
       false,
       "empty",
       0},
      {"an output folder that does not exist",
       [csv](Dir d) { f::Write(d / "in.csv", csv); },
       {"in.csv"},
       "nofolder/out",
       false,
       "nofolder/out",
       0},
      {"a folder at the layer's name",
       [csv](Dir d) {
         f::Write(d / "in.csv", csv);
         std::filesystem::create_directory(d / "out.dbf");
       },
       {"in.csv"},
       "out",
       false,
       "out.dbf",
       0},
      {"an input the output would overwrite",
       [csv](Dir d) { f::Write(d / "out.dbf", csv); },
       {"out.dbf"},
       "out.shp",
       false,
       "out.dbf",
       0},
      {"both levels into one shapefile",
       [csv](Dir d) {
         // Both files get a BOM so that their encodings agree and the level is the only thing that
         // differs.
         f::Write(d / "block.csv", f::kBom + csv);
         f::Write(d / "town.csv", f::kBom + f::kTownHeader + f::kTownLine);
       },
       {"block.csv", "town.csv"},
       "out.shp",
       false,
       "town.csv",
       0},
      {"two encodings into one shapefile",
       [csv](Dir d) {
         f::Write(d / "sjis.csv", csv);
         f::Write(d / "utf8.csv", f::kBom + csv);
       },
       {"sjis.csv", "utf8.csv"},
       "out.shp",
       false,
       "utf8.csv",
       0},
      {"a header that nearly names the town level",
       [](Dir d) {
         std::string header = f::kTownHeader;
         header.insert(header.size() - 2, ",\"メモ\"");
         f::Write(d / "town.csv", header + f::kTownLine);
       },
       {"town.csv"},
       "out",
       false,
       "town.csv",
       1},
      {"plane coordinates from the town level",
       [](Dir d) { f::Write(d / "town.csv", f::kTownHeader + f::kTownLine); },
       {"town.csv"},
       "out",
       true,
       "town.csv",
       0},
  };
#ifndef _WIN32
  // Nothing ever writes to this pipe, so a run that simply opened it for reading would wait
  // forever instead of failing.
  cases.push_back({"a pipe given as input",
                   [](Dir d) { ::mkfifo((d / "fifo.csv").c_str(), 0600); },
                   {"fifo.csv"},
                   "out",
                   false,
                   "fifo.csv",
                   0});
#endif
  return cases;
}

}  // namespace varnolt::test

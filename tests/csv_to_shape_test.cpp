/*
 * Runs the CSV-to-layer conversion on small files in a temporary folder and checks what comes back
 * and what is left on disk. Tests build Shift_JIS input with Line and CrLf, call CsvToShape or
 * ConvertFiles, then compare the summary or the thrown error. Successful layers are read back
 * through shapelib by ReadLayer, and the error list is compared byte for byte with ErrEntry.
 * Failure tests also compare the folder before and after, since a failed run must leave the
 * earlier layer as it was and no temporaries. Unreplaceable blocks the replacement of one output
 * file to force a failure late in a run.
 */
#include "csv_to_shape.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include "run/run_plan.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "fixtures.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::CrLf;
using test::Exists;
using test::ReadBytes;
using test::Sjis;
using test::TempDir;
using test::WriteBytes;

constexpr const char* kHeader = test::kOriginalHeader;

// Builds one 13-column row without a line end. Latitude and longitude come first in the argument
// list because most tests vary them, although they are columns 8 and 9 of the row; x and y are
// columns 6 and 7, and the fixed 9 is the plane zone. Only the place names pass through Sjis here,
// so a caller that wants Japanese text in an argument must encode it first.
std::string Line(const std::string& ido, const std::string& keido,
                 const std::string& gaiku = "1", const std::string& x = "100.5",
                 const std::string& y = "200.5") {
  return Sjis("\"福島県\",\"福島市\",\"飯野町\",") + gaiku + ",9," + x + "," +
         y + "," + ido + "," + keido + ",0,1,0,0";
}

std::string ErrEntry(int line) {
  return std::to_string(line) + Sjis("行で経緯度が０です。") + "\r\n";
}

struct Record {
  double x, y;
  std::string no, gaiku, ido, keido;
};

// Takes the path without an extension and opens the .shp and .dbf side by side, pairing shape i
// with table row i. The table does not follow the CSV order: field 0 is the record number, field 1
// the gaiku column, and fields 8 and 9 latitude and longitude.
std::vector<Record> ReadLayer(const std::string& base) {
  std::vector<Record> records;
  SHPHandle shp = SHPOpen((base + ".shp").c_str(), "rb");
  DBFHandle dbf = DBFOpen((base + ".dbf").c_str(), "rb");
  // EXPECT is used with an explicit return because the ASSERT macros cannot be used in a function
  // that returns a value.
  EXPECT_TRUE(shp && dbf);
  if (!shp || !dbf) return records;
  int count = 0;
  SHPGetInfo(shp, &count, nullptr, nullptr, nullptr);
  EXPECT_EQ(count, DBFGetRecordCount(dbf));
  for (int i = 0; i < count; ++i) {
    SHPObject* o = SHPReadObject(shp, i);
    // DBFReadStringAttribute returns a pointer into a buffer that the next call reuses. Each
    // result becomes a std::string before the next one is read, since a braced list is evaluated
    // left to right; keeping the raw pointers would break this.
    records.push_back(
        {o->padfX[0], o->padfY[0], DBFReadStringAttribute(dbf, i, 0),
         DBFReadStringAttribute(dbf, i, 1), DBFReadStringAttribute(dbf, i, 8),
         DBFReadStringAttribute(dbf, i, 9)});
    SHPDestroyObject(o);
  }
  SHPClose(shp);
  DBFClose(dbf);
  return records;
}

TEST(CsvToShapeTest, RejectsLowCoordinatesAndNumbersWithoutGaps) {
  TempDir dir;
  WriteBytes(
      dir.file("in.csv"),
      CrLf({kHeader, Line("37.5", "140.5", "a"), Line("0", "140.5", "b"),
            Line("37.5", "-140.5", "c"), Line("0.0000009", "140.5", "d"),
            Line("0.000001", "0.000001", "e"), Line("37.6", "140.6", "f")}));
  const auto summary = CsvToShape(dir.file("in.csv"), dir.file("out"), false);
  EXPECT_EQ(summary.records, 3);
  EXPECT_EQ(summary.rejected, 3);
  EXPECT_EQ(summary.errorListName, dir.file("out.err"));
  EXPECT_EQ(summary.prjEpsg, 4612);

  const auto records = ReadLayer(dir.file("out"));
  ASSERT_EQ(records.size(), 3u);
  const char* expectedGaiku[] = {"a", "e", "f"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].no, std::to_string(i + 1));
    EXPECT_EQ(records[i].gaiku, expectedGaiku[i]);
  }
  // Longitude becomes the point's x and latitude its y, the reverse of the column order in the
  // CSV.
  EXPECT_EQ(records[0].x, 140.5);
  EXPECT_EQ(records[0].y, 37.5);
  EXPECT_EQ(records[1].x, 0.000001);
  EXPECT_EQ(ReadBytes(dir.file("out.err")),
            ErrEntry(3) + ErrEntry(4) + ErrEntry(5));
  EXPECT_EQ(ReadBytes(dir.file("out.cpg")), "932");
}

TEST(CsvToShapeTest, PlaneCoordinatesAreNeverRejected) {
  TempDir dir;
  // With the last argument true the plane columns are used. The latitudes and longitudes of 0 and
  // -1 would be rejected in the other mode, and here neither they nor plane values of 0 or below
  // cost a row.
  WriteBytes(dir.file("in.csv"),
             CrLf({kHeader, Line("0", "0", "a", "-120.5", "-45.25"),
                   Line("-1", "-1", "b", "0", "0")}));
  const auto summary = CsvToShape(dir.file("in.csv"), dir.file("out"), true);
  EXPECT_EQ(summary.records, 2);
  EXPECT_EQ(summary.rejected, 0);
  EXPECT_FALSE(Exists(dir.file("out.err")));
  // The code follows the zone column: the JGD2000 plane zones start at EPSG 2443 for zone 1, so
  // zone 9 is 2443 + 8 = 2451.
  EXPECT_EQ(summary.prjEpsg, 2451);  // zone 9
  const auto records = ReadLayer(dir.file("out"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].x, -45.25);  // the column stored as y
  EXPECT_EQ(records[0].y, -120.5);
}

TEST(CsvToShapeTest, AHeaderOnlyOrEmptyInputGivesAnEmptyLayer) {
  // The three inputs are a file of zero bytes, a header with its line end and a header without
  // one. The output is named out.shp here but read back as out, so this also checks that the
  // extension is not doubled.
  for (const std::string& input :
       {std::string(), CrLf({kHeader}), std::string(kHeader)}) {
    TempDir dir;
    WriteBytes(dir.file("in.csv"), input);
    const auto summary =
        CsvToShape(dir.file("in.csv"), dir.file("out.shp"), false);
    EXPECT_EQ(summary.records, 0);
    EXPECT_TRUE(ReadLayer(dir.file("out")).empty());
    DBFHandle dbf = DBFOpen(dir.file("out.dbf").c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    EXPECT_EQ(DBFGetFieldCount(dbf), 14);
    DBFClose(dbf);
    EXPECT_FALSE(Exists(dir.file("out.err")));
  }
}

TEST(CsvToShapeTest, StopsOnTextThatIsNoNumber) {
  // When both columns are bad, the error names the one that would become the point's x: longitude
  // in one mode, the y column in the other. A missing column reads as empty text, so the
  // eight-column row fails on its absent ninth column with ''. Under this header quotes stay part
  // of a number's text, which makes "140.5" in quotes an error.
  struct Case {
    const char* what;
    std::string input;
    bool xy;
    std::int64_t line;
    std::string message;
  } cases[] = {
      {"letters", CrLf({kHeader, Line("37.5", "140.5"), Line("37.5", "abc")}),
       false, 3, "'abc' は浮動小数点数ではありません"},
      {"Japanese text is decoded", CrLf({kHeader, Line("37.5", Sjis("東経"))}),
       false, 2, "'東経' は浮動小数点数ではありません"},
      {"both invalid names longitude", CrLf({kHeader, Line("p", "q")}), false,
       2, "'q' は浮動小数点数ではありません"},
      {"both invalid names y in XY mode",
       CrLf({kHeader, Line("1", "1", "g", "p", "q")}), true, 2,
       "'q' は浮動小数点数ではありません"},
      {"quoted number", CrLf({kHeader, Line("37.5", "\"140.5\"")}), false, 2,
       "'\"140.5\"' は浮動小数点数ではありません"},
      {"blank line", CrLf({kHeader, Line("37.5", "140.5"), ""}), false, 3,
       "'' は浮動小数点数ではありません"},
      {"blank line in XY mode", CrLf({kHeader, ""}), true, 2,
       "'' は浮動小数点数ではありません"},
      {"too few columns", CrLf({kHeader, "a,b,c,d,e,1,2,3"}), false, 2,
       "'' は浮動小数点数ではありません"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteBytes(dir.file("in.csv"), c.input);
    try {
      CsvToShape(dir.file("in.csv"), dir.file("out"), c.xy);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const NumberFormatError& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
      EXPECT_EQ(e.line(), c.line) << c.what;
      EXPECT_EQ(e.file(), dir.file("in.csv")) << c.what;
    }
    // A failed run leaves no layer behind, and no temporary file.
    EXPECT_FALSE(Exists(dir.file("out.shp"))) << c.what;
    // Counting the folder's entries catches temporaries whatever their names are; the one file
    // expected is in.csv.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir.path()))
      ++files;
    EXPECT_EQ(files, 1u) << c.what;
  }
}

// The error list goes with the layer: the entries of a run that fails are
// not added, so the next run does not list its lines twice.
TEST(CsvToShapeTest, AFailedRunKeepsThePreviousLayerAndItsErrorList) {
  TempDir dir;
  WriteBytes(dir.file("good.csv"),
             CrLf({kHeader, Line("37.5", "140.5"), Line("0", "1")}));
  CsvToShape(dir.file("good.csv"), dir.file("out"), false);
  const std::string shp = ReadBytes(dir.file("out.shp"));
  const std::string dbf = ReadBytes(dir.file("out.dbf"));

  WriteBytes(dir.file("bad.csv"),
             CrLf({kHeader, Line("1", "1"), Line("0", "1"), Line("x", "1")}));
  EXPECT_THROW(CsvToShape(dir.file("bad.csv"), dir.file("out"), false),
               NumberFormatError);
  EXPECT_EQ(ReadBytes(dir.file("out.shp")), shp);
  EXPECT_EQ(ReadBytes(dir.file("out.dbf")), dbf);
  EXPECT_EQ(ReadBytes(dir.file("out.err")), ErrEntry(3));
}

TEST(CsvToShapeTest, AStopRequestEndsTheRunAndChangesNoFile) {
  TempDir dir;
  WriteBytes(dir.file("good.csv"), CrLf({kHeader, Line("37.5", "140.5")}));
  // The input is large so that the run asks about stopping several times before it ends; a short
  // file could finish before the third question.
  std::string big = CrLf({kHeader});
  const std::string line = Line("37.5", "140.5") + "\r\n";
  for (int i = 0; i < 200'000; ++i) big += line;
  WriteBytes(dir.file("big.csv"), big);
  for (const auto format :
       {OutputFormat::Shapefile, OutputFormat::GeoPackage}) {
    for (const bool xy : {false, true}) {
      RunOptions options;
      options.format = format;
      ConvertFiles({dir.file("good.csv")}, dir.file("out"), xy, options);
      // The snapshot is retaken after each good run because files from earlier passes stay in the
      // folder. Comparing maps of names and bytes shows changed, missing and extra files at once.
      std::map<std::string, std::string> before;
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        before[e.path().string()] = ReadBytes(e.path().string());
      }
      // Asked at the first chance; another time, after a few reports.
      for (const int askedBeforeStop : {0, 2}) {
        int asked = 0;
        // The count rises after the comparison: with 0 the first question gets true, with 2 the
        // first two get false and the third true. The lambda holds a reference to this pass's
        // counter, so it must be set anew in each pass before options is used again.
        options.stopRequested = [&] { return asked++ >= askedBeforeStop; };
        EXPECT_THROW(
            ConvertFiles({dir.file("big.csv")}, dir.file("out"), xy, options),
            RunStoppedError);
        std::map<std::string, std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
          after[e.path().string()] = ReadBytes(e.path().string());
        }
        EXPECT_EQ(after, before) << askedBeforeStop << " xy " << xy;
      }
    }
  }
}

TEST(CsvToShapeTest, TheErrorListAccumulatesAndLosesItsCtrlZ) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), CrLf({kHeader, Line("0", "1")}));
  // Both trailing Ctrl-Z bytes must go before the first append, or the new entries would stand
  // behind an end-of-file mark. The second run then adds the same entry again, as entries are not
  // merged.
  WriteBytes(dir.file("out.err"), "old\r\n\x1A\x1A");
  CsvToShape(dir.file("in.csv"), dir.file("out"), false);
  CsvToShape(dir.file("in.csv"), dir.file("out"), false);
  EXPECT_EQ(ReadBytes(dir.file("out.err")),
            "old\r\n" + ErrEntry(2) + ErrEntry(2));

  // Only a Ctrl-Z in the last 128 bytes cuts the file.
  const std::string early = "a\x1A" + std::string(200, 'b');
  WriteBytes(dir.file("out.err"), early);
  CsvToShape(dir.file("in.csv"), dir.file("out"), false);
  EXPECT_EQ(ReadBytes(dir.file("out.err")), early + ErrEntry(2));
}

TEST(CsvToShapeTest, AMissingInputFailsAndCreatesNothing) {
  TempDir dir;
  const struct {
    std::string name;
    const char* message;
  } cases[] = {{dir.file("missing.csv"), "ファイルが見つかりません"},
               {"",
                "入力ファイル名が空です。変換する CSV "
                "ファイルの名前を指定してください"}};
  for (const auto& c : cases) {
    try {
      CsvToShape(c.name, dir.file("out"), false);
      ADD_FAILURE() << "no failure";
    } catch (const ConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.file(), c.name);
    }
  }
  // Checked after both cases, so neither an output file nor a temporary may appear before the
  // input has been opened.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CsvToShapeTest, AnUnreadableInputIsAccessDenied) {
#ifdef _WIN32
  GTEST_SKIP() << "mode bits are POSIX; Windows has access lists";
#else
  // Root ignores mode bits, so the file would open and the expected error would never come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  WriteBytes(dir.file("in.csv"), CrLf({kHeader}));
  ::chmod(dir.file("in.csv").c_str(), 0);
  try {
    CsvToShape(dir.file("in.csv"), dir.file("out"), false);
    ADD_FAILURE() << "no failure";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "ファイルへのアクセスが拒否されました");
  }
#endif
}

TEST(CsvToShapeTest, OddInputEndsCleanly) {
  // Unlike the header in kHeader, this one has its names in quotes, and under it quoted numbers
  // such as those in good are converted.
  const std::string published =
      Sjis(
          R"("都道府県名","市区町村名","大字・町丁目名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")") +
      "\r\n";
  const std::string good =
      R"("a","b","c","1","9","1","2","35.5","139.5","0","1","0","0")";
  // The NUL case passes its length of 37 because a string built from the bare literal would end at
  // the first NUL. The Ctrl-Z case keeps "\x1A" as a literal of its own, since a c directly behind
  // it would be read as another hex digit. The line-length cases set bounds for the limit: 60 KB
  // passes, 4,000,000 commas do not.
  struct Case {
    const char* what;
    std::string input;
    // -1: stops with a number error; -2: line 2 is refused as too long
    std::int64_t records;
  } cases[] = {
      {"a line of 60 KB",
       CrLf({kHeader, Line("35.5", "139.5", std::string(60 << 10, 'g'))}), 1},
      {"a line of 8 MB",
       CrLf({kHeader, Line("35.5", "139.5", std::string(8 << 20, 'g'))}), -2},
      {"tens of thousands of empty columns",
       published + std::string(60'000, ',') + "\r\n", -1},
      {"millions of empty columns",
       published + std::string(4'000'000, ',') + "\r\n", -2},
      {"a record followed by 20,000 empty quoted columns",
       published + good + "," +
           [] {
             std::string s;
             for (int i = 0; i < 20'000; ++i) s += R"("",)";
             return s;
           }() +
           "\r\n",
       1},
      {"NUL bytes",
       CrLf({kHeader,
             std::string("\"a\0b\",c\0,d,1,9,1,2,35.5,139.5,0,1,0,0", 37)}),
       1},
      {"invalid Shift_JIS",
       CrLf({kHeader,
             "\x81,\xFF\xFF,\xA0\x81\x7F,1,9,1,2,35.5,139.5,0,1,0,\x82"}),
       1},
      {"Ctrl-Z inside a quoted field",
       published +
           R"("a","b)"
           "\x1A"
           R"(c","d")"
           "\r\n" +
           good + "\r\n",
       -1},
      {"header only, no line end", published.substr(0, published.size() - 2),
       0},
      {"unbalanced quotes",
       published + R"("a,"b","c","1","9","1","2","35.5","139.5)"
                   "\r\n",
       -1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteBytes(dir.file("in.csv"), c.input);
    try {
      const auto summary =
          CsvToShape(dir.file("in.csv"), dir.file("out"), false);
      EXPECT_EQ(summary.records, c.records) << c.what;
      EXPECT_EQ(ReadLayer(dir.file("out")).size(),
                static_cast<std::size_t>(c.records))
          << c.what;
    } catch (const NumberFormatError& e) {
      EXPECT_EQ(c.records, -1) << c.what << ": " << e.what();
      // Holds the message short even when the line at fault is tens of thousands of bytes long.
      EXPECT_LT(std::string(e.what()).size(), 300u) << c.what;
    } catch (const LineTooLongError& e) {
      EXPECT_EQ(c.records, -2) << c.what << ": " << e.what();
      EXPECT_EQ(e.line(), 2) << c.what;
      EXPECT_EQ(e.file(), dir.file("in.csv")) << c.what;
      EXPECT_FALSE(Exists(dir.file("out.shp"))) << c.what;
    }
  }
}

TEST(CsvToShapeTest, QuotesAtMostTheStartOfAHugeColumn) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"),
             CrLf({kHeader, Line("35.5", std::string(60'000, 'z'))}));
  try {
    CsvToShape(dir.file("in.csv"), dir.file("out"), false);
    ADD_FAILURE() << "no failure";
  } catch (const NumberFormatError& e) {
    EXPECT_EQ(e.what(),
              "'" + std::string(200, 'z') + "…' は浮動小数点数ではありません");
    // Only the message is cut to 200 characters and an ellipsis; the exception still carries the
    // whole column.
    EXPECT_EQ(e.columnText().size(), 60'000u);
  }
}

TEST(CsvToShapeTest, NeverWritesOverTheInput) {
  // In the link cases the error names the output path that leads to the input, not the input's own
  // name. The upper case row shows that .SHP is taken off as an extension and that the index is
  // still looked for as .shx.
  struct Case {
    const char* what;
    const char* inputName;  // the input, inside the folder
    const char* link;       // another name for it, or nullptr
    const char* output;
    const char* named;  // the file the error names
  } cases[] = {
      {"input is the table", "out.dbf", nullptr, "out", "out.dbf"},
      {"input is the shapefile", "out.shp", nullptr, "out.shp", "out.shp"},
      {"input is the error list", "out.err", nullptr, "out", "out.err"},
      {"input is the index, upper case output", "OUT.shx", nullptr, "OUT.SHP",
       "OUT.shx"},
      {"a symbolic link to the input", "in.csv", "out.prj", "out", "out.prj"},
      {"a hard link to the input", "in.csv", "out.cpg", "out", "out.cpg"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string input = dir.file(c.inputName);
    // The row with latitude 0 gives the run an error entry to write, so the case whose input is
    // out.err would really be appended to if the run went on.
    const std::string bytes =
        CrLf({kHeader, Line("0", "1"), Line("35.5", "139.5")});
    WriteBytes(input, bytes);
    if (c.link != nullptr) {
      // The kind of link is chosen from the label, so rewording a case without "symbolic" silently
      // turns it into a hard link.
      if (std::string(c.what).find("symbolic") != std::string::npos) {
#ifdef _WIN32
        continue;  // symbolic links need a privilege on Windows
#endif
        std::filesystem::create_symlink(input, dir.file(c.link));
      } else {
        std::filesystem::create_hard_link(input, dir.file(c.link));
      }
    }
    try {
      CsvToShape(input, dir.file(c.output), false);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const SameFileError& e) {
      EXPECT_EQ(e.file(), dir.file(c.named)) << c.what;
      EXPECT_EQ(std::string(e.what()),
                std::string("出力ファイル ") + c.named +
                    " は入力ファイルそのものです。入力ファイルを上書きしないよ"
                    "う、別の出力ファイル名を指定してください")
          << c.what;
    }
    EXPECT_EQ(ReadBytes(input), bytes) << c.what;
  }
}

TEST(CsvToShapeTest, StopsBeforeTheLayerPassesItsSizeLimit) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), CrLf({kHeader, Line("35.5", "139.5")}));
  CsvToShape(dir.file("in.csv"), dir.file("out"), false);
  const std::string earlier = ReadBytes(dir.file("out.shp"));

  WriteBytes(dir.file("big.csv"),
             CrLf({kHeader, Line("0", "1"), Line("35.5", "139.5"),
                   Line("35.5", "139.5"), Line("35.5", "139.5")}));
  RunSettings settings;
  // A .shp holds a 100-byte header and 28 bytes per point: 8 for the record header and 20 for
  // type, x and y. The limit of 156 fits two points; the third good row would need 184. The
  // rejected row takes no space.
  settings.limits.shapeFileBytes = 100 + 28 * 2;
  try {
    ConvertFiles({dir.file("big.csv")}, dir.file("out"), false, {}, settings);
    ADD_FAILURE() << "no failure";
  } catch (const LayerLimitError& e) {
    EXPECT_EQ(e.file(), dir.file("out.shp"));
    EXPECT_EQ(e.limitBytes(), 156u);
    EXPECT_STREQ(e.what(),
                 "out.shp が 156 バイトの上限を超えるため、書き込みを中止しま"
                 "した。入力ファイルを分割して変換するか、GeoPackage (.gpkg) "
                 "に出力してください");
  }
  EXPECT_EQ(ReadBytes(dir.file("out.shp")), earlier);
  EXPECT_FALSE(Exists(dir.file("out.err")));  // goes with the layer
}

TEST(CsvToShapeTest, AMillionRecordsWidenTheRecordNumber) {
  TempDir dir;
  const std::string line = Line("37.5", "140.5") + "\r\n";
  std::string input = CrLf({kHeader});
  input.reserve(input.size() + line.size() * 1'000'001);
  for (int i = 0; i < 1'000'001; ++i) input += line;
  WriteBytes(dir.file("in.csv"), input);
  // Frees the large text before the conversion starts, as the test needs it only on disk.
  input.clear();
  input.shrink_to_fit();

  EXPECT_EQ(CsvToShape(dir.file("in.csv"), dir.file("out"), false).records,
            1'000'001);
  DBFHandle dbf = DBFOpen(dir.file("out.dbf").c_str(), "rb");
  ASSERT_NE(dbf, nullptr);
  int width = 0;
  EXPECT_EQ(DBFGetFieldInfo(dbf, 0, nullptr, &width, nullptr), FTInteger);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(DBFGetRecordCount(dbf), 1'000'001);
  // Index 999,998 holds 999,999, the last six-digit number, and index 999,999 the first with seven
  // digits. Fields 1 and 13 are read as well because a wider first column moves the start of every
  // later one.
  for (int i : {0, 999'998, 999'999, 1'000'000}) {
    EXPECT_EQ(DBFReadIntegerAttribute(dbf, i, 0), i + 1);
    EXPECT_STREQ(DBFReadStringAttribute(dbf, i, 1), "1");
    EXPECT_STREQ(DBFReadStringAttribute(dbf, i, 13), "0");
  }
  DBFClose(dbf);
  // The narrow first table is gone with the other temporaries.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.csv", "out.cpg", "out.dbf",
                                             "out.prj", "out.shp", "out.shx"}));
}

// A layer file that cannot be replaced while it exists: on Windows one
// that another program holds open (as QGIS holds a shown layer's files),
// elsewhere one marked immutable (as chattr +i does).
class Unreplaceable {
 public:
  explicit Unreplaceable(const std::string& name) : name_(name) {
#ifdef _WIN32
    // Sharing leaves out FILE_SHARE_DELETE: others may still read and write the file, but cannot
    // delete, rename or replace it while this handle is open.
    handle_ = ::CreateFileA(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    held_ = handle_ != INVALID_HANDLE_VALUE;
#else
    // Fails without the needed privilege or on a file system without this flag, so a test must ask
    // held() before it relies on the block.
    held_ = SetImmutable(true);
#endif
  }
  // An immutable file cannot be deleted, so the block must be lifted before the temporary folder
  // is cleared. Declare this object after its TempDir, so that it is destroyed first.
  ~Unreplaceable() { release(); }
  Unreplaceable(const Unreplaceable&) = delete;
  Unreplaceable& operator=(const Unreplaceable&) = delete;
  bool held() const { return held_; }
  // May be called early and again by the destructor; held_ makes the second call do nothing, so a
  // handle is not closed twice.
  void release() {
    if (!held_) return;
#ifdef _WIN32
    ::CloseHandle(handle_);
#else
    SetImmutable(false);
#endif
    held_ = false;
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  bool SetImmutable(bool on) const {
    // Read-only is enough for the flag calls, and it is the only mode that still opens the file
    // once it is immutable, which release() depends on.
    const int fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      // The current flags are read first and only this bit is changed, so other attributes of the
      // file survive both calls.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
#endif
  std::string name_;
  bool held_ = false;
};

TEST(CsvToShapeTest, AFileThatCannotBeReplacedLeavesTheEarlierLayerWhole) {
  TempDir dir;
  WriteBytes(dir.file("old.csv"), CrLf({kHeader, Line("35.5", "139.5")}));
  CsvToShape(dir.file("old.csv"), dir.file("out"), false);
  std::map<std::string, std::string> earlier;
  for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj"}) {
    earlier[ext] = ReadBytes(dir.file(std::string("out") + ext));
  }
  Unreplaceable held(dir.file("out.dbf"));
  if (!held.held()) {
    GTEST_SKIP() << "no immutable files here (needs root and ext4 or alike)";
  }
  // Two rows replace one and the datum differs, so the new table, shapes and .prj all differ from
  // the old ones. A file left in its new state would show up in the byte comparison below.
  WriteBytes(dir.file("new.csv"),
             CrLf({kHeader, Line("36.5", "140.5"), Line("37.5", "141.5")}));
  RunOptions jgd2011;  // a .prj of its own, moved before the table
  jgd2011.datum = Datum::Jgd2011;
  try {
    CsvToShape(dir.file("new.csv"), dir.file("out"), false, jgd2011);
    ADD_FAILURE() << "the layer was replaced";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.file(), dir.file("out.dbf"));
#ifdef _WIN32
    // Held open by another program: found before anything moves.
    EXPECT_NE(dynamic_cast<const FileInUseError*>(&e), nullptr) << e.what();
#else
    const auto* io = dynamic_cast<const IoError*>(&e);
    ASSERT_NE(io, nullptr) << e.what();
    EXPECT_EQ(io->code(), 5);
#endif
  }
  held.release();
  for (const auto& [ext, bytes] : earlier) {
    EXPECT_EQ(ReadBytes(dir.file("out" + ext)), bytes) << ext;
  }
  // The exact list shows that neither temporaries nor old files set aside during the replacement
  // remain.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.csv", "old.csv", "out.cpg",
                                             "out.dbf", "out.prj", "out.shp",
                                             "out.shx"}));
}

#ifndef _WIN32
// The descriptors of this process, counted from /proc.
std::ptrdiff_t OpenDescriptors() {
  // The iterator holds a descriptor of its own on the directory, which is counted too. It adds the
  // same one to each call, so compare two results and do not read one as an exact count.
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                       std::filesystem::directory_iterator());
}

TEST(CsvToShapeTest, AFailedRunLeavesNoFileOpen) {
  TempDir dir;
  const std::string good = dir.file("in.csv");
  WriteBytes(good, CrLf({kHeader, Line("0", "1"), Line("35.5", "139.5"),
                         Line("35.5", "139.5")}));
  const std::string bad = dir.file("bad.csv");
  WriteBytes(bad, CrLf({kHeader, Line("35.5", "139.5"), Line("35.5", "x")}));
  // A folder with the error list's name makes opening that list fail. The input's first row is
  // rejected, so there is an entry to write there.
  std::filesystem::create_directory(dir.file("folder.err"));
  RunSettings small;
  // Room for one point, so the second good row of in.csv passes the limit while the output files
  // are open.
  small.limits.shapeFileBytes = 100 + 28;
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    RunSettings settings;
  } cases[] = {
      {"missing input", dir.file("missing.csv"), dir.file("out"), {}},
      {"missing output folder", good, dir.file("missing/out"), {}},
      {"not a number", bad, dir.file("out"), {}},
      {"size limit", good, dir.file("out"), small},
      {"error list is a folder", good, dir.file("folder"), {}},
      {"output is the input", good, dir.file("in.csv.shp"), {}},
  };
  std::filesystem::create_hard_link(good, dir.file("in.csv.shp"));
  // Taken once for all cases, so a descriptor lost in one case also fails the cases after it.
  const auto before = OpenDescriptors();
  for (const auto& c : cases) {
    for (int run = 0; run < 3; ++run) {
      EXPECT_THROW(ConvertFiles({c.input}, c.output, false, {}, c.settings),
                   ConvertError)
          << c.what;
    }
    // A flush of the files thrown away may still be ending on a thread
    // of its own, which the failure does not wait for.
    for (int wait = 0; wait < 100 && OpenDescriptors() != before; ++wait) {
      // Waits at most 100 times 20 ms, about 2 seconds, and goes on as soon as the count is back;
      // the check below then decides.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(OpenDescriptors(), before) << c.what;
  }
}
#endif

}  // namespace
}  // namespace varnolt

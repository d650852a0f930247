// Writing a GeoPackage where another program has, or had, the earlier one
// open, names SQLite keeps for itself, and texts with a NUL, end to end
// through varnolt-cli. The other program is this test, holding the file
// through SQLite as QGIS does, or the files a writer left when it died.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cli_run.h"
#include "database.h"
#include "fixtures.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::Cli;
using test::CommandResult;
using test::Console;
using test::CrLf;
using test::Database;
using test::Exists;
using test::Q;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const std::string kLine = "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0";

std::string Lines(int n) {
  std::string csv = std::string(test::kOriginalHeader) + "\r\n";
  for (int i = 0; i < n; ++i) csv += kLine + "\r\n";
  return csv;
}

// The whole new layer of `records` rows, and nothing of SQLite's beside it.
void ExpectWholeNewLayer(const std::string& gpkg, int records) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    EXPECT_FALSE(Exists(gpkg + suffix)) << gpkg << suffix;
  }
  Database db(gpkg);
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db.run("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.run("SELECT count(*) FROM out"), std::to_string(records));
  EXPECT_EQ(db.run("SELECT typeof(description) FROM gpkg_contents"), "text");
}

void ExpectNoTemporaries(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find("~tmp"), std::string::npos)
        << entry.path().filename().string();
  }
}

class EarlierGeoPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(dir_.file("old.csv"), Lines(2));
    WriteBytes(dir_.file("in.csv"), Lines(3));
    ASSERT_EQ(Cli(Q(dir_.file("old.csv")) + " " + Q(out())).status, 0);
  }
  std::string out() const { return dir_.file("out.gpkg"); }
  CommandResult convert() const {
    return Cli(Q(dir_.file("in.csv")) + " " + Q(out()));
  }

  TempDir dir_;
};

TEST_F(EarlierGeoPackageTest, OpenInAnotherProgramIsRefusedAndKept) {
  {
    // QGIS opens GeoPackages in WAL mode and keeps them open.
    Database qgis(out());
    ASSERT_TRUE(qgis.ok());
    EXPECT_EQ(qgis.run("PRAGMA journal_mode = WAL"), "wal");
    qgis.run("UPDATE gpkg_contents SET description = 'edited'");
    EXPECT_EQ(qgis.run("SELECT count(*) FROM out"), "2");
    const auto r = convert();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(Console("'out.gpkg' は別のプログラムが開いています")),
              std::string::npos)
        << r.err;
    // The other program still sees its file, its edit included.
    EXPECT_EQ(qgis.run("SELECT count(*) FROM out"), "2");
    EXPECT_EQ(qgis.run("SELECT description FROM gpkg_contents"), "edited");
    ExpectNoTemporaries(dir_);
  }
  // Once it has let go, the run replaces the file, and the old WAL does not
  // follow the new file.
  const auto r = convert();
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectWholeNewLayer(out(), 3);
}

// Copies of a database and its journal or WAL, taken while a writer is in
// the middle of a change: what that writer leaves when it dies there.
TEST_F(EarlierGeoPackageTest, WhatADeadWriterLeftGoesWithTheOldFile) {
  const struct {
    const char* mode;
    const char* leftover;
    const char* change;
  } cases[] = {
      // Pages spill from a small cache into the file before the commit.
      {"PRAGMA cache_size = 1; BEGIN", "-journal",
       "UPDATE gpkg_contents SET description = randomblob(2000000)"},
      // A committed change that only the WAL holds.
      {"PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0", "-wal",
       "UPDATE gpkg_contents SET description = zeroblob(50000)"},
  };
  for (const auto& c : cases) {
    const std::string live = dir_.file("live.gpkg");
    std::filesystem::copy_file(out(), live);
    {
      Database writer(live);
      ASSERT_TRUE(writer.ok());
      writer.run(c.mode);
      writer.run(c.change);
      ASSERT_TRUE(Exists(live + c.leftover)) << c.leftover;
      WriteBytes(out(), ReadBytes(live));
      WriteBytes(out() + c.leftover, ReadBytes(live + c.leftover));
      writer.run(std::string(c.leftover) == "-journal" ? "ROLLBACK" : "");
    }
    std::filesystem::remove(live);
    const auto r = convert();
    ASSERT_EQ(r.status, 0) << c.leftover << r.err;
    ExpectWholeNewLayer(out(), 3);
    ExpectNoTemporaries(dir_);
  }
}

// "A failed run changes nothing" holds for the bytes of an earlier file
// in WAL mode too, as QGIS leaves them: its header still says WAL, and a
// WAL not yet written into it stays beside it as it was.
TEST_F(EarlierGeoPackageTest, AFailedRunLeavesAFileInWalModeByteForByte) {
  WriteBytes(dir_.file("bad.csv"), CrLf({test::kOriginalHeader, kLine,
                                         "a,b,c,1,9,1,2,x,139,0,1,0,0"}));
  for (const bool leaveWal : {false, true}) {
    {
      Database qgis(out());
      ASSERT_TRUE(qgis.ok());
      EXPECT_EQ(qgis.run("PRAGMA journal_mode = WAL"), "wal");
      if (leaveWal) {
        // Closed without the checkpoint that would empty the WAL.
        sqlite3_db_config(qgis.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1,
                          nullptr);
        qgis.run("UPDATE gpkg_contents SET description = 'edited'");
      }
    }
    ASSERT_EQ(Exists(out() + "-wal"), leaveWal);
    const std::string file = ReadBytes(out());
    const std::string wal = leaveWal ? ReadBytes(out() + "-wal") : "";
    ASSERT_EQ(file.substr(18, 2), std::string("\x02\x02")) << "WAL mode";
    const auto r = Cli(Q(dir_.file("bad.csv")) + " " + Q(out()));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(ReadBytes(out()) == file) << "WAL left: " << leaveWal;
    EXPECT_EQ(Exists(out() + "-wal"), leaveWal);
    if (leaveWal) {
      EXPECT_TRUE(ReadBytes(out() + "-wal") == wal);
    }
    ExpectNoTemporaries(dir_);
  }
  // The next good run settles it and replaces it.
  ASSERT_EQ(convert().status, 0);
  ExpectWholeNewLayer(out(), 3);
}

// A step of the commit that fails before its record, with the earlier file
// in WAL mode: the run fails, and leaves that file and its WAL as they were.
TEST_F(EarlierGeoPackageTest, AFailedCommitLeavesAFileInWalModeByteForByte) {
  {
    Database qgis(out());
    ASSERT_TRUE(qgis.ok());
    EXPECT_EQ(qgis.run("PRAGMA journal_mode = WAL"), "wal");
    sqlite3_db_config(qgis.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    qgis.run("UPDATE gpkg_contents SET description = 'edited'");
  }
  const std::string file = ReadBytes(out());
  const std::string wal = ReadBytes(out() + "-wal");
  // Step 1 writes the commit's record.
  test::SetEnv("VARNOLT_SEAM_STEP", "1");
  test::SetEnv("VARNOLT_SEAM_FAIL", "once");
  const auto r = test::RunCommand(Q(test::ProgramPath(VARNOLT_CLI_SEAM)) + " " +
                                  Q(dir_.file("in.csv")) + " " + Q(out()));
  test::SetEnv("VARNOLT_SEAM_STEP", "");
  test::SetEnv("VARNOLT_SEAM_FAIL", "");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(ReadBytes(out()) == file);
  EXPECT_TRUE(ReadBytes(out() + "-wal") == wal);
  EXPECT_FALSE(Exists(out() + "-journal"));
  ExpectNoTemporaries(dir_);
  // The next run replaces both; the edit that only the WAL held is not
  // played into the new file.
  ASSERT_EQ(convert().status, 0);
  ExpectWholeNewLayer(out(), 3);
}

// QGIS invites keeping one's own layers, styles and notes in a GeoPackage.
// A run that would replace such a file refuses before anything changes,
// and names the table; the tables of earlier runs into the output are its
// own, whichever levels they held.
TEST_F(EarlierGeoPackageTest, ATableOfTheUsersOwnIsRefusedAndKept) {
  const struct {
    const char* what;
    const char* sql;
    const char* named;
  } cases[] = {
      {"a table", "CREATE TABLE my_notes (x); INSERT INTO my_notes VALUES (1)",
       "my_notes"},
      {"a view", "CREATE VIEW tokyo AS SELECT * FROM out", "tokyo"},
      {"QGIS's styles", "CREATE TABLE layer_styles (id INTEGER PRIMARY KEY)",
       "layer_styles"},
      {"another output's table", "CREATE TABLE other_gaiku (x)", "other_gaiku"},
  };
  const std::string kept = ReadBytes(out());
  for (const auto& c : cases) {
    {
      Database user(out());
      ASSERT_TRUE(user.ok());
      user.run(c.sql);
    }
    const std::string file = ReadBytes(out());
    const auto r = convert();
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(test::Has(
        r.err, Console("テーブル '" + std::string(c.named) + "' があります")))
        << c.what << r.err;
    EXPECT_TRUE(test::Has(r.err, Console("別の出力名を選ぶか"))) << r.err;
    EXPECT_TRUE(ReadBytes(out()) == file) << c.what;
    ExpectNoTemporaries(dir_);
    WriteBytes(out(), kept);
  }
  // Tables that runs into this output write: one level's, or both.
  WriteBytes(
      dir_.file("town.csv"),
      test::Sjis(CrLf({"\"都道府県コード\",\"都道府県名\",\"市区町村コード\","
                       "\"市区町村名\",\"大字町丁目コード\",\"大字町丁目名\","
                       "\"緯度\",\"経度\",\"原典資料コード\","
                       "\"大字・字・丁目区分コード\"",
                       "\"13\",\"東京都\",\"13101\",\"千代田区\","
                       "\"131010001000\",\"丸の内一丁目\",\"35.68\","
                       "\"139.76\",\"3\",\"2\""})));
  const auto both = Cli(Q(dir_.file("in.csv")) + " " +
                        Q(dir_.file("town.csv")) + " " + Q(out()));
  ASSERT_EQ(both.status, 0) << both.err;
  const auto r = convert();
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectWholeNewLayer(out(), 3);
}

// An empty file, or one cut short, at the output's name (an interrupted
// copy, `touch`): a failed run leaves it as it was, a good one replaces it.
TEST_F(EarlierGeoPackageTest, AnEmptyFileIsNotWrittenByAFailedRun) {
  WriteBytes(dir_.file("bad.csv"), CrLf({test::kOriginalHeader, kLine,
                                         "a,b,c,1,9,1,2,x,139,0,1,0,0"}));
  for (const char* bytes : {"", "S"}) {
    WriteBytes(out(), bytes);
    const auto r = Cli(Q(dir_.file("bad.csv")) + " " + Q(out()));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadBytes(out()), bytes);
    ASSERT_EQ(convert().status, 0);
    ExpectWholeNewLayer(out(), 3);
  }
}

TEST_F(EarlierGeoPackageTest, AJournalWithoutItsFileIsRemoved) {
  std::filesystem::remove(out());
  WriteBytes(out() + "-journal", std::string(4096, 'j'));
  WriteBytes(out() + "-wal", std::string(4096, 'w'));
  const auto r = convert();
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectWholeNewLayer(out(), 3);
}

TEST(GeoPackageNamesTest, NamesSqliteKeepsGiveATableOfAnAllowedName) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), Lines(1));
  const struct {
    const char* file;
    const char* table;
  } cases[] = {
      {"sqlite_x.gpkg", "layer_sqlite_x"},
      {"GPKG_contents.gpkg", "layer_GPKG_contents"},
      {"Rtree_a.gpkg", "layer_Rtree_a"},
      {"gpkgx.gpkg", "gpkgx"},
  };
  for (const auto& c : cases) {
    const auto r = Cli(Q(dir.file("in.csv")) + " " + Q(dir.file(c.file)));
    ASSERT_EQ(r.status, 0) << c.file << r.err;
    const bool renamed = std::string(c.table) != "gpkgx";
    EXPECT_EQ(r.out.find(Console("テーブル '" + std::string(c.table) + "'")) !=
                  std::string::npos,
              renamed)
        << r.out;
    Database db(dir.file(c.file));
    EXPECT_EQ(db.run("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.run("SELECT table_name FROM gpkg_contents"), c.table);
    EXPECT_EQ(db.run("SELECT count(*) FROM \"" + std::string(c.table) + "\""),
              "1");
    EXPECT_EQ(db.run("SELECT count(*) FROM \"rtree_" + std::string(c.table) +
                     "_geom\""),
              "1");
  }
}

TEST(GeoPackageTextTest, ATextEndsAtItsFirstNul) {
  TempDir dir;
  WriteBytes(
      dir.file("in.csv"),
      CrLf({test::kOriginalHeader,
            std::string("ab\0cd,b,c,1\0x,9,1.5,2.5,35.5,139.5,0,1,0,0", 42)}));
  for (const char* out : {"out.gpkg", "out.shp"}) {
    ASSERT_EQ(Cli(Q(dir.file("in.csv")) + " " + Q(dir.file(out))).status, 0);
  }
  Database db(dir.file("out.gpkg"));
  EXPECT_EQ(db.run("SELECT hex(ken) || '/' || hex(gaiku) FROM out"), "6162/31");
}

}  // namespace
}  // namespace varnolt

// A run killed at every step of its commit, and of the recovery of one,
// then followed by another run into the same output: the layer is always
// the whole earlier one or the whole new one, and nothing else is left
// beside it. Two runs into one output at once: the second is refused.
// varnolt-cli-seam is varnolt-cli stopped or held at a given file step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "database.h"
#include "fixtures.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::Cli;
using test::CommandResult;
using test::Console;
using test::Database;
using test::Exists;
using test::Has;
using test::Q;
using test::ReadBytes;
using test::RunCommand;
using test::SetEnv;
using test::TempDir;
using test::WriteBytes;

constexpr int kKilled = 99;

// `n` lines, and one more whose latitude is 0: it goes to the error list,
// which is part of the layer's commit.
std::string Lines(int n, const char* zone) {
  std::string csv = std::string(test::kOriginalHeader) + "\r\n";
  for (int i = 0; i < n; ++i) {
    csv += "a,b,c,";
    csv += std::to_string(i);
    csv += ",";
    csv += zone;
    csv += ",1.5,2.5,35.5,139.5,0,1,0,0\r\n";
  }
  csv += "a,b,c,0,9,1.5,2.5,0,139.5,0,1,0,0\r\n";
  return csv;
}

// varnolt-cli-seam, stopped at `step` (0: never); with `fail` ("once",
// "always") the step fails with an I/O error instead.
CommandResult Seam(int step, const std::string& args,
                   const std::string& fail = "") {
  SetEnv("VARNOLT_SEAM_STEP", std::to_string(step));
  SetEnv("VARNOLT_SEAM_FAIL", fail);
  const auto r =
      RunCommand(Q(test::ProgramPath(VARNOLT_CLI_SEAM)) + " " + args);
  SetEnv("VARNOLT_SEAM_STEP", "");
  SetEnv("VARNOLT_SEAM_FAIL", "");
  return r;
}

std::set<std::string> FilesIn(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// One format's layer in a folder of its own: its files, and which of the
// layers written by the test it is.
struct Format {
  const char* name;
  const char* output;  // as given to the command line
  std::vector<std::string> files;
};

const Format kFormats[] = {
    {"shapefile",
     "out",
     {"out.shp", "out.shx", "out.dbf", "out.cpg", "out.prj", "out.err"}},
    {"GeoPackage", "out.gpkg", {"out.gpkg", "out.err"}},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// The layer's files, read back: bytes for a shapefile; for a GeoPackage,
// whether SQLite finds it whole, and its record count.
std::map<std::string, std::string> Layer(const TempDir& dir, const Format& f) {
  std::map<std::string, std::string> layer;
  for (const auto& name : f.files) {
    if (!Exists(dir.file(name))) continue;
    if (name == "out.gpkg") {
      Database db(dir.file(name));
      layer[name] = db.run("PRAGMA integrity_check") + " " +
                    db.run("SELECT count(*) FROM out");
    } else {
      layer[name] = ReadBytes(dir.file(name));
    }
  }
  return layer;
}

class CrashTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    WriteBytes(inputs_.file("old.csv"), Lines(3, "9"));
    WriteBytes(inputs_.file("new.csv"), Lines(5, "10"));
    // The earlier layer, and the new one written over it, as runs that are
    // not stopped write them: its error list holds both runs' entries.
    TempDir dir;
    ASSERT_EQ(run("old", dir).status, 0);
    old_ = Layer(dir, GetParam());
    for (const auto& name : GetParam().files) {
      oldBytes_[name] = ReadBytes(dir.file(name));
    }
    ASSERT_EQ(run("new", dir).status, 0);
    new_ = Layer(dir, GetParam());
    ASSERT_NE(old_, new_);
    ASSERT_NE(old_.at("out.err"), new_.at("out.err"));
  }

  CommandResult run(const char* input, const TempDir& dir, int stopAt = -1,
                    const std::string& fail = "") {
    const std::string args = Q(inputs_.file(std::string(input) + ".csv")) +
                             " " + Q(dir.file(GetParam().output));
    return stopAt < 0 ? Cli(args) : Seam(stopAt, args, fail);
  }

  // How many steps a commit over the earlier layer takes.
  int commitSteps(const TempDir& dir) {
    for (int k = 1;; ++k) {
      putOldLayer(dir);
      if (run("new", dir, k).status != kKilled) return k - 1;
    }
  }

  // The folder holds the earlier layer and nothing else.
  void putOldLayer(const TempDir& dir) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    for (const auto& [name, bytes] : oldBytes_)
      WriteBytes(dir.file(name), bytes);
  }

  // After whatever came before, a run that fails at once (its input is
  // missing) leaves the whole earlier or the whole new layer, and only it.
  void expectWholeLayer(const TempDir& dir, const std::string& when) {
    const auto r = run("missing", dir);
    EXPECT_EQ(r.status, 1) << when;
    EXPECT_FALSE(Has(r.err, Console("別の変換"))) << when << r.err;
    const auto layer = Layer(dir, GetParam());
    EXPECT_TRUE(layer == old_ || layer == new_) << when;
    const std::set<std::string> files(GetParam().files.begin(),
                                      GetParam().files.end());
    EXPECT_EQ(FilesIn(dir), files) << when;
  }

  TempDir inputs_;
  std::map<std::string, std::string> oldBytes_;
  std::map<std::string, std::string> old_;
  std::map<std::string, std::string> new_;
};

TEST_P(CrashTest, AKillAtAnyStepOfTheCommitLeavesOneWholeLayer) {
  TempDir dir;
  int steps = 0;
  for (int k = 1;; ++k) {
    putOldLayer(dir);
    const auto r = run("new", dir, k);
    if (r.status != kKilled) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Layer(dir, GetParam()), new_);
      break;
    }
    steps = k;
    expectWholeLayer(dir, "killed at step " + std::to_string(k));
  }
  EXPECT_GE(steps, 4);  // the record, a move aside, a move in, a removal
}

TEST_P(CrashTest, AKillAtAnyStepOfTheRecoveryLeavesOneWholeLayer) {
  TempDir dir;
  // The commit killed at step k, then the run that recovers it at step j.
  int recoveryKills = 0;
  for (int k = 1;; ++k) {
    putOldLayer(dir);
    if (run("new", dir, k).status != kKilled) break;
    for (int j = 1;; ++j) {
      putOldLayer(dir);
      ASSERT_EQ(run("new", dir, k).status, kKilled);
      const auto r = run("missing", dir, j);
      if (r.status != kKilled) break;
      ++recoveryKills;
      expectWholeLayer(dir, "commit killed at step " + std::to_string(k) +
                                ", its recovery at step " + std::to_string(j));
    }
  }
  EXPECT_GE(recoveryKills, 10);
}

// A step that fails, as the file system reports a failure (an I/O error;
// on Windows, a file a scanner holds for a moment), once or from then on.
// Before the commit's record, the run fails and nothing changed; after it,
// the commit goes forward: at once when a second try succeeds, else in the
// next run. No layer is ever lost.
TEST_P(CrashTest, AStepThatFailsLosesNoLayer) {
  TempDir dir;
  const int steps = commitSteps(dir);
  ASSERT_GE(steps, 4);
  for (const char* fail : {"once", "always"}) {
    for (int k = 1; k <= steps; ++k) {
      const std::string when =
          std::string("step ") + std::to_string(k) + " failing " + fail;
      putOldLayer(dir);
      const auto r = run("new", dir, k, fail);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << when << r.err;
      if (r.status == 1 && k > 1) {
        // Past the record: the new layer is written and goes in next time.
        EXPECT_TRUE(Has(r.err, Console("新しいレイヤーは書き終えましたが")))
            << when << r.err;
      }
      if (std::string(fail) == "once") {
        EXPECT_EQ(r.status, k == 1 ? 1 : 0) << when << r.err;
      }
      expectWholeLayer(dir, when);
      if (k > 1) {
        EXPECT_EQ(Layer(dir, GetParam()), new_) << when;
      }
    }
  }
}

// A step after the record that fails on every try (a file another program
// holds longer than the retries wait), while the steps after it succeed:
// the earlier layer goes back to its names, at once, and the run fails
// saying so. Nothing of the commit is left to finish.
TEST_P(CrashTest, AMoveInThatKeepsFailingPutsTheEarlierLayerBack) {
  TempDir dir;
  const int steps = commitSteps(dir);
  int undone = 0;
  for (int k = 2; k <= steps; ++k) {
    const std::string when = "step " + std::to_string(k) + " failing 5 times";
    putOldLayer(dir);
    // Each step of the commit is tried five times.
    const auto r = run("new", dir, k, "5");
    ASSERT_TRUE(r.status == 0 || r.status == 1) << when << r.err;
    if (r.status == 0) continue;  // a removal that can wait for the next run
    ++undone;
    EXPECT_TRUE(Has(r.err, Console("以前のレイヤーを元の名前に戻しました")))
        << when << r.err;
    // A GIS program opening the output finds the earlier layer, and only
    // it, byte for byte.
    std::map<std::string, std::string> bytes;
    for (const auto& name : FilesIn(dir))
      bytes[name] = ReadBytes(dir.file(name));
    EXPECT_EQ(bytes, oldBytes_) << when;
  }
  EXPECT_GE(undone, 2);
}

// When putting the earlier layer back fails too, the message names the
// files that hold it, and the next run finishes the move.
TEST_P(CrashTest, WhenPuttingItBackFailsTooTheMessageSaysWhereTheLayerIs) {
  TempDir dir;
  const int steps = commitSteps(dir);
  int named = 0;
  for (int k = 2; k <= steps; ++k) {
    putOldLayer(dir);
    const auto r = run("new", dir, k, "always");
    if (r.status == 0) continue;
    const auto files = FilesIn(dir);
    std::vector<std::string> aside;
    for (const auto& name : files) {
      if (Has(name, "-old.")) aside.push_back(name);
    }
    if (aside.empty()) continue;
    ++named;
    for (const auto& name : aside) {
      EXPECT_TRUE(Has(r.err, "'" + name + "'")) << name << r.err;
    }
    expectWholeLayer(dir, "step " + std::to_string(k) + " failing always");
    EXPECT_EQ(Layer(dir, GetParam()), new_);
  }
  EXPECT_GE(named, 1);
}

#ifdef __linux__
// The flush-ahead thread's flushes: the only place that hears of a write
// the disk refused, since the system tells it once.
class FlushAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Long enough for the thread's rounds, every 100 ms, to reach it.
    std::string csv = std::string(test::kOriginalHeader) + "\r\n";
    for (int i = 0; i < 400000; ++i) {
      csv += "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
    }
    WriteBytes(dir_.file("in.csv"), csv);
    WriteBytes(dir_.file("old.csv"), Lines(3, "9"));
  }
  void TearDown() override { SetEnv("VARNOLT_SEAM_FLUSH_AHEAD", ""); }

  TempDir dir_;
};

TEST_F(FlushAheadTest, AFlushThatFailsFailsTheRunAndKeepsTheEarlierLayer) {
  for (const char* output : {"out", "out.gpkg"}) {
    const std::string out = dir_.file(output);
    ASSERT_EQ(Cli(Q(dir_.file("old.csv")) + " " + Q(out)).status, 0);
    std::map<std::string, std::string> before;
    for (const auto& name : FilesIn(dir_)) {
      if (Has(name, "out.")) before[name] = ReadBytes(dir_.file(name));
    }
    SetEnv("VARNOLT_SEAM_FLUSH_AHEAD", "fail");
    const auto r = Seam(0, Q(dir_.file("in.csv")) + " " + Q(out));
    SetEnv("VARNOLT_SEAM_FLUSH_AHEAD", "");
    EXPECT_EQ(r.status, 1) << output << r.err;
    EXPECT_TRUE(Has(r.err, Console("I/O エラー (5)"))) << r.err;
    EXPECT_FALSE(Has(r.err, "~tmp")) << "names the layer's file: " << r.err;
    std::map<std::string, std::string> after;
    for (const auto& name : FilesIn(dir_)) {
      if (Has(name, "out.")) after[name] = ReadBytes(dir_.file(name));
    }
    EXPECT_TRUE(after == before) << output;
  }
}

// 中止, Ctrl+C and the plugin's Cancel end the run promptly, however long
// a flush of the files it throws away takes.
TEST_F(FlushAheadTest, AStopDoesNotWaitForAFlush) {
  for (const char* output : {"out", "out.gpkg"}) {
    SetEnv("VARNOLT_SEAM_FLUSH_AHEAD", "sleep:20");
    const auto start = std::chrono::steady_clock::now();
    const auto r = RunCommand(
        "sh -c " + Q(Q(test::ProgramPath(VARNOLT_CLI_SEAM)) + " " +
                     Q(dir_.file("in.csv")) + " " + Q(dir_.file(output)) +
                     " & pid=$!; sleep 1; kill -INT $pid; wait $pid"));
    const auto took = std::chrono::steady_clock::now() - start;
    SetEnv("VARNOLT_SEAM_FLUSH_AHEAD", "");
    EXPECT_NE(r.status, 0) << output;
    EXPECT_TRUE(Has(r.err, Console("変換を中止しました"))) << r.err;
    EXPECT_LT(took, std::chrono::seconds(10)) << output;
    for (const auto& name : FilesIn(dir_)) {
      EXPECT_FALSE(Has(name, "out")) << name;
    }
  }
}
#endif

// A recovery whose every step fails from step j on: it fails, and the run
// after it still finds one whole layer. The commit is killed right after
// its record, half-way and just before its end.
TEST_P(CrashTest, ARecoveryThatFailsLosesNoLayer) {
  TempDir dir;
  const int steps = commitSteps(dir);
  for (const int k : {2, steps / 2 + 1, steps}) {
    for (int j = 1; j <= 2; ++j) {
      putOldLayer(dir);
      ASSERT_EQ(run("new", dir, k).status, kKilled);
      const auto r = run("missing", dir, j, "always");
      EXPECT_EQ(r.status, 1);
      expectWholeLayer(dir, "commit killed at step " + std::to_string(k) +
                                ", its recovery failing from step " +
                                std::to_string(j));
    }
  }
}

// A power cut can leave the commit's record on the disk and not a staged
// file's name, when the folder's entries were not flushed: the next run
// finds a new file missing, and goes back to the whole earlier layer.
TEST_P(CrashTest, ARecordWhoseNewFileIsGoneIsUndone) {
  TempDir dir;
  const int steps = commitSteps(dir);
  int undone = 0;
  for (int k = 2; k <= steps; ++k) {
    putOldLayer(dir);
    ASSERT_EQ(run("new", dir, k).status, kKilled);
    // A staged file still waiting to move in: its name never reached the
    // disk.
    std::string lost;
    for (const auto& name : FilesIn(dir)) {
      if (Has(name, ".~tmp") && !Has(name, "-old")) lost = name;
    }
    if (lost.empty()) continue;
    std::filesystem::remove(dir.file(lost));
    ++undone;
    expectWholeLayer(
        dir, "killed at step " + std::to_string(k) + ", " + lost + " lost");
    EXPECT_EQ(Layer(dir, GetParam()), old_) << "killed at step " << k;
  }
  EXPECT_GE(undone, 2);
}

TEST_P(CrashTest, ASecondRunIntoTheSameOutputIsRefused) {
  TempDir dir;
  putOldLayer(dir);
  const std::string hold = dir.file("held");
  SetEnv("VARNOLT_SEAM_HOLD", hold);
  CommandResult first;
  // Held at its first move, inside its commit.
  std::thread runner([&] { first = run("new", dir, 2); });
  for (int i = 0; i < 3000 && !Exists(hold); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SetEnv("VARNOLT_SEAM_HOLD", "");
  ASSERT_TRUE(Exists(hold));
  const auto second = run("old", dir);
  std::filesystem::remove(hold);
  runner.join();
  EXPECT_EQ(second.status, 1);
  const std::string layer = GetParam().files.front();
  EXPECT_EQ(second.err,
            Console("varnolt-cli: " + dir.file(layer) + ": '" + layer +
                    "' は別の変換が書き込み中です。その変換が終わってから、"
                    "もう一度実行してください\n"));
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(Layer(dir, GetParam()), new_);
  const std::set<std::string> files(GetParam().files.begin(),
                                    GetParam().files.end());
  EXPECT_EQ(FilesIn(dir), files);
}

TEST_P(CrashTest, WhatADeadRunLeftIsRemovedByTheNext) {
  TempDir dir;
  putOldLayer(dir);
  // Temporaries of a run that died while writing, and a torn record.
  const std::string stem = dir.file("out.~tmp0123456789abcdef");
  WriteBytes(stem + ".shp", "half a layer");
  WriteBytes(stem + ".gpkg", "half a layer");
  WriteBytes(stem + ".gpkg-journal", "");
  WriteBytes(dir.file("out.~commit"), "varnolt commit 1\nsuffix 0123");
  expectWholeLayer(dir, "after a dead run");
  EXPECT_EQ(Layer(dir, GetParam()), old_);
}

#ifndef _WIN32
// The lock file removed while a run holds it (on Windows no one can remove
// it then): a second run gets in, and removes the first one's temporaries
// as a dead run's. The first then fails at its commit, saying why, instead
// of claiming a layer it did not write; and as it lets go it leaves the
// second run's lock alone.
TEST_P(CrashTest, ALostLockFailsTheRunThatLostIt) {
  TempDir dir;
  putOldLayer(dir);
  std::string big = std::string(test::kOriginalHeader) + "\r\n";
  for (int i = 0; i < 2'000'000; ++i) {
    big += "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
  }
  WriteBytes(inputs_.file("big.csv"), big);
  const std::string log = dir.file("first.log");
  CommandResult first;
  std::thread firstRun([&] {
    first = RunCommand(Q(test::ProgramPath(VARNOLT_CLI)) +
                       " --progress=plain " + Q(inputs_.file("big.csv")) + " " +
                       Q(dir.file(GetParam().output)) + " 2>" + Q(log));
  });
  for (int i = 0; i < 3000 && !(Exists(log) && !ReadBytes(log).empty()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::filesystem::remove(dir.file("out.~lock"));
  // The second run, held inside its commit, holds a lock of its own.
  const std::string hold = inputs_.file("held");
  SetEnv("VARNOLT_SEAM_HOLD", hold);
  CommandResult second;
  std::thread secondRun([&] { second = run("new", dir, 1); });
  for (int i = 0; i < 3000 && !Exists(hold); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SetEnv("VARNOLT_SEAM_HOLD", "");
  firstRun.join();
  EXPECT_EQ(first.status, 1);
  EXPECT_TRUE(Has(ReadBytes(log), "が途中で消されたため")) << ReadBytes(log);
  EXPECT_TRUE(Exists(dir.file("out.~lock"))) << "the second run's lock";
  std::filesystem::remove(hold);
  secondRun.join();
  EXPECT_EQ(second.status, 0) << second.err;
  std::filesystem::remove(log);
  EXPECT_EQ(Layer(dir, GetParam()), new_);
  const std::set<std::string> files(GetParam().files.begin(),
                                    GetParam().files.end());
  EXPECT_EQ(FilesIn(dir), files);
}
#endif

#ifndef _WIN32
// Another user who may write in the output's folder plants links, while a
// run is held at each step of its commit in turn, at every name it could
// still make there: the record's, and each name of its temporaries' stem
// once the first of them shows it. The file the links point to is never
// written, and the layer is a whole one. (On Windows every such name is
// created with CREATE_NEW, which fails on anything there, a reparse point
// among them.)
TEST_P(CrashTest, APlantedLinkIsNeverWrittenThrough) {
  TempDir dir;
  const std::string victim = inputs_.file("victim.txt");
  const int steps = commitSteps(dir);
  ASSERT_GE(steps, 4);
  int planted = 0;
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("held at step " + std::to_string(k));
    putOldLayer(dir);
    WriteBytes(victim, "not the run's");
    const std::string hold = inputs_.file("held");
    SetEnv("VARNOLT_SEAM_HOLD", hold);
    CommandResult held;
    std::thread runner([&] { held = run("new", dir, k); });
    for (int i = 0; i < 3000 && !Exists(hold); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SetEnv("VARNOLT_SEAM_HOLD", "");
    std::vector<std::string> names = {"out.~commit"};
    for (const std::string& name : FilesIn(dir)) {
      const auto at = name.find(".~tmp");
      if (at == std::string::npos || name.size() < at + 5 + 16) continue;
      const std::string stem = name.substr(0, at + 5 + 16);
      for (const std::string& ext : GetParam().files) {
        const std::string e = ext.substr(ext.find('.'));
        for (const std::string& part : {std::string(), std::string("-old"),
                                        std::string("-1"), std::string("-2")}) {
          names.push_back(stem + part + e);
        }
      }
    }
    for (const std::string& name : names) {
      std::error_code ec;
      std::filesystem::create_symlink(victim, dir.file(name), ec);
      if (!ec) ++planted;
    }
    std::filesystem::remove(hold);
    runner.join();
    EXPECT_EQ(ReadBytes(victim), "not the run's") << held.err;
    // Whatever became of the held run, the next one ends with a whole
    // layer, and removes what was planted among its names.
    for (const std::string& name : names) {
      std::error_code ec;
      if (std::filesystem::is_symlink(dir.file(name), ec)) {
        std::filesystem::remove(dir.file(name));
      }
    }
    expectWholeLayer(dir, "after links planted at step " + std::to_string(k));
    EXPECT_EQ(ReadBytes(victim), "not the run's");
  }
  EXPECT_GT(planted, steps);
}
#endif

INSTANTIATE_TEST_SUITE_P(Formats, CrashTest, ::testing::ValuesIn(kFormats),
                         [](const auto& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace varnolt

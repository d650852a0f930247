// A run killed at every step of its commit, and of the recovery of one,
// then followed by another run into the same output: the layer is always
// the whole earlier one or the whole new one, and nothing else is left
// beside it. Two runs into one output at once: the second is refused.
// varnolt-cli-seam is varnolt-cli stopped or held at a given file step.
#include <gtest/gtest.h>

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
using test::TempDir;
using test::WriteBytes;

constexpr int kKilled = 99;

std::string Lines(int n, const char* zone) {
  std::string csv = std::string(test::kOriginalHeader) + "\r\n";
  for (int i = 0; i < n; ++i) {
    csv += "a,b,c,";
    csv += std::to_string(i);
    csv += ",";
    csv += zone;
    csv += ",1.5,2.5,35.5,139.5,0,1,0,0\r\n";
  }
  return csv;
}

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
#endif
}

// varnolt-cli-seam, stopped at `step` (0: never).
CommandResult Seam(int step, const std::string& args) {
  SetEnv("VARNOLT_SEAM_STEP", std::to_string(step));
  const auto r =
      RunCommand(Q(test::ProgramPath(VARNOLT_CLI_SEAM)) + " " + args);
  SetEnv("VARNOLT_SEAM_STEP", "");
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
     {"out.shp", "out.shx", "out.dbf", "out.cpg", "out.prj"}},
    {"GeoPackage", "out.gpkg", {"out.gpkg"}},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// The layer's files, read back: bytes for a shapefile; for a GeoPackage,
// whether SQLite finds it whole, and its record count.
std::map<std::string, std::string> Layer(const TempDir& dir, const Format& f) {
  std::map<std::string, std::string> layer;
  for (const auto& name : f.files) {
    if (!Exists(dir.file(name))) continue;
    if (std::string(f.output) == "out.gpkg") {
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
    // The earlier and the new layer, as a run that is not stopped writes them.
    for (const char* which : {"old", "new"}) {
      TempDir dir;
      ASSERT_EQ(run(which, dir).status, 0);
      (std::string(which) == "old" ? old_ : new_) = Layer(dir, GetParam());
      if (std::string(which) == "old") {
        for (const auto& name : GetParam().files) {
          oldBytes_[name] = ReadBytes(dir.file(name));
        }
      }
    }
    ASSERT_NE(old_, new_);
  }

  CommandResult run(const char* input, const TempDir& dir, int stopAt = -1) {
    const std::string args = "--xy " +
                             Q(inputs_.file(std::string(input) + ".csv")) +
                             " " + Q(dir.file(GetParam().output));
    return stopAt < 0 ? Cli(args) : Seam(stopAt, args);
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

INSTANTIATE_TEST_SUITE_P(Formats, CrashTest, ::testing::ValuesIn(kFormats),
                         [](const auto& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace varnolt

// What both windows share, apart from any window library: the input field
// read as names, the format an output name asks for, a run on a thread of
// its own that reports progress and stops on 中止, and the window's whole
// behaviour driven through its controller, scenario by scenario.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "MatchWindow.h"
#include "WindowController.h"
#include "WindowRun.h"
#include "fixtures.h"
#include "test_support.h"

namespace {

using varnolt::test::ReadBytes;
using varnolt::test::Sjis;
using varnolt::test::TempDir;
using varnolt::test::WriteBytes;
using Names = std::vector<std::string>;

TEST(InputNamesTest, ReadsTheFieldAsWindowsWritesSeveralFiles) {
  const std::string table = Sjis("表");  // its second byte is '\\'
  const struct {
    std::string field;
    Names names;
  } cases[] = {
      {"", {}},
      {R"(C:\data\13_2025.csv)", {R"(C:\data\13_2025.csv)"}},
      // One name needs no quotes, spaces and all.
      {R"(C:\my data\a b.csv)", {R"(C:\my data\a b.csv)"}},
      {R"("C:\dl\13101-21.0a.zip" "C:\dl\a b.csv")",
       {R"(C:\dl\13101-21.0a.zip)", R"(C:\dl\a b.csv)"}},
      {R"("a.csv")", {"a.csv"}},
      // Empty parts and extra spaces are nothing.
      {R"(  "a.csv"  ""   "b.zip"  )", {"a.csv", "b.zip"}},
      // Names between quoted ones; a quote, which no Windows name holds,
      // always ends a name.
      {R"("a.csv" b.csv c.zip)", {"a.csv", "b.csv", "c.zip"}},
      {R"("a"b.csv")", {"a", "b.csv"}},
      // An unclosed quote runs to the end.
      {R"("a.csv" "b c.csv)", {"a.csv", "b c.csv"}},
      {"\"" + table + "\\x.csv\" \"y" + table + ".zip\"",
       {table + "\\x.csv", "y" + table + ".zip"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InputNames(c.field), c.names) << c.field;
  }
}

TEST(InputNamesTest, TheFieldWrittenForNamesReadsBackAsThem) {
  for (const Names& names :
       {Names{"/dl/a b.csv"}, Names{"/dl/a.csv", "/dl/b c.zip"},
        Names{"x.csv", "y.csv", "z.csv"}}) {
    EXPECT_EQ(InputNames(InputFieldText(names)), names);
  }
  EXPECT_EQ(InputFieldText({"/dl/a b.csv"}), "/dl/a b.csv");
  EXPECT_EQ(InputFieldText({"a.csv", "b.zip"}), R"("a.csv" "b.zip")");
}

TEST(OutputFormatTest, AGpkgNameMakesAGeoPackage) {
  using varnolt::OutputFormat;
  const struct {
    const char* name;
    OutputFormat format;
  } cases[] = {
      {"tokyo.gpkg", OutputFormat::GeoPackage},
      {R"(C:\out\TOKYO.GPKG)", OutputFormat::GeoPackage},
      {"tokyo.Gpkg", OutputFormat::GeoPackage},
      {"tokyo", OutputFormat::Shapefile},
      {"tokyo.shp", OutputFormat::Shapefile},
      {"gpkg", OutputFormat::Shapefile},
      {"tokyo.gpkg.shp", OutputFormat::Shapefile},
      {"tokyo_gpkg", OutputFormat::Shapefile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varnolt::OutputFormatOf(c.name), c.format) << c.name;
  }
}

TEST(ProgressViewTest, TellsTheInputTheShareDoneAndTheRecords) {
  varnolt::RunProgress p;
  p.name = "dl/13101-21.0a.zip/13101-21.0a/13101_2022.csv";
  p.input = 1;
  p.inputs = 2;
  // Bytes over all inputs: the second input of two, of a run half done.
  p.bytesRead = 50;
  p.bytesTotal = 100;
  p.records = 1234567;
  const ProgressView view = ViewOf(p);
  EXPECT_EQ(view.input, "13101_2022.csv");
  EXPECT_EQ(view.records, "1,234,567 件");
  EXPECT_EQ(view.permille, 500);
  // Inputs that hold nothing count by inputs.
  p.bytesRead = p.bytesTotal = 0;
  EXPECT_EQ(ViewOf(p).permille, 1000);
  p.input = 0;
  EXPECT_EQ(ViewOf(p).permille, 500);
  p.records = 999;
  EXPECT_EQ(ViewOf(p).records, "999 件");
}

std::map<std::string, std::string> Folder(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    files[e.path().filename().string()] = ReadBytes(e.path().string());
  }
  return files;
}

TEST(BackgroundRunTest, AShortRunFinishesWithItsOutcome) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"),
             std::string(varnolt::test::kOriginalHeader) +
                 "\r\na,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n");
  BackgroundRun run({dir.file("in.csv")}, dir.file("out.gpkg"), false);
  while (!run.waitFor(std::chrono::milliseconds(100))) {
  }
  EXPECT_TRUE(run.outcome().succeeded) << run.outcome().text;
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.gpkg")));
  // An empty field is refused as the command line refuses an empty name.
  BackgroundRun empty({}, dir.file("out2"), false);
  while (!empty.waitFor(std::chrono::milliseconds(100))) {
  }
  EXPECT_FALSE(empty.outcome().succeeded);
  EXPECT_FALSE(empty.outcome().text.empty());
}

TEST(BackgroundRunTest, StopLeavesEveryFileAsItWas) {
  TempDir dir;
  const std::string line = "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
  // Rejected: the error list, which goes with the layer, stays too.
  const std::string rejected = "a,b,c,1,9,1.5,2.5,0,139.5,0,1,0,0\r\n";
  std::string big = std::string(varnolt::test::kOriginalHeader) + "\r\n";
  for (int i = 0; i < 300'000; ++i) big += i % 1000 == 0 ? rejected : line;
  WriteBytes(dir.file("big.csv"), big);
  WriteBytes(
      dir.file("small.csv"),
      std::string(varnolt::test::kOriginalHeader) + "\r\n" + line + rejected);
  for (const char* output : {"out", "out.gpkg"}) {
    {
      BackgroundRun first({dir.file("small.csv")}, dir.file(output), false);
      while (!first.waitFor(std::chrono::milliseconds(100))) {
      }
      ASSERT_TRUE(first.outcome().succeeded);
    }
    const auto before = Folder(dir);
    BackgroundRun run({dir.file("big.csv"), dir.file("big.csv")},
                      dir.file(output), false);
    run.stop();
    while (!run.waitFor(std::chrono::milliseconds(100))) {
    }
    EXPECT_TRUE(run.outcome().stopped) << output;
    EXPECT_FALSE(run.outcome().succeeded);
    EXPECT_EQ(Folder(dir), before) << output;
  }
}

// A conversion the test moves on: it reports what it is given to report,
// then waits until it is let finish, with its outcome, or is asked to stop.
class FakeJob {
 public:
  ConversionJob job() {
    return [this](const Names& inputs, const std::string& output, bool XYflg,
                  const varnolt::RunOptions& hooks) {
      std::unique_lock lock(mutex_);
      inputs_ = inputs;
      output_ = output;
      xy_ = XYflg;
      for (;;) {
        if (report_) {
          hooks.progress(*report_);
          report_.reset();
        }
        // A failure still comes as it is when a stop came first.
        if (finish_ && !finish_->stopped) return *finish_;
        if (hooks.stopRequested()) {
          RunOutcome stopped;
          stopped.stopped = true;
          stopped.text = "中止しました";
          return stopped;
        }
        if (finish_) return *finish_;
        changed_.wait_for(lock, std::chrono::milliseconds(1));
      }
    };
  }
  void report(const varnolt::RunProgress& p) {
    const std::lock_guard lock(mutex_);
    report_ = p;
  }
  // `meanwhile` runs before the job can look again: what it does (a
  // stop) and the outcome reach the job together.
  void finish(const RunOutcome& outcome,
              const std::function<void()>& meanwhile = {}) {
    const std::lock_guard lock(mutex_);
    if (meanwhile) meanwhile();
    finish_ = outcome;
  }
  bool reported() {
    const std::lock_guard lock(mutex_);
    return !report_;
  }
  Names inputs() {
    const std::lock_guard lock(mutex_);
    return inputs_;
  }
  std::string output() {
    const std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<varnolt::RunProgress> report_;
  std::optional<RunOutcome> finish_;
  Names inputs_;
  std::string output_;
  bool xy_ = false;
};

// The events of a scenario.
struct Start {
  std::string input;
  std::string output;
};
struct Wait {
  int milliseconds;
};
struct Report {
  varnolt::RunProgress progress;
};
struct Finish {
  RunOutcome outcome;
};
struct Stop {};   // 中止, Escape, the progress window's close box
struct Close {};  // the main window's close box
// The close box, and a failure that comes before the run hears of it.
struct CloseThenFail {
  RunOutcome outcome;
};
using Event =
    std::variant<Start, Wait, Report, Finish, Stop, Close, CloseThenFail>;

// What the window shows after an event: the progress window, and once the
// run has ended, what it does.
struct Expected {
  bool progressShown = false;
  std::string progressInput;
  std::string progressRecords;
  bool stopEnabled = true;
  bool ended = false;
  bool closes = false;
  std::string message;  // "" for none; else "text | detail"
};

struct Step {
  Event event;
  Expected expected;
};

RunOutcome Succeeded() {
  RunOutcome outcome;
  outcome.succeeded = true;
  return outcome;
}
RunOutcome Stopped() {
  RunOutcome outcome;
  outcome.stopped = true;
  return outcome;
}
RunOutcome Failed(std::string text, std::string file, std::int64_t line) {
  RunOutcome outcome;
  outcome.text = std::move(text);
  outcome.file = std::move(file);
  outcome.line = line;
  return outcome;
}
varnolt::RunProgress Progress(std::string name, std::int64_t records) {
  return {std::move(name), 0, 2, 500, 1000, records};
}

void RunScenario(const std::string& what, const std::vector<Step>& steps) {
  FakeJob fake;
  auto now = std::chrono::steady_clock::time_point{};
  window::WindowController controller("C:\\tools\\varnolt.exe", fake.job(),
                                      [&now] { return now; });
  int index = 0;
  for (const Step& step : steps) {
    const std::string where = what + ", step " + std::to_string(++index);
    std::optional<window::RunEnd> end;
    // The window's timer ticks after every event; after a report or the
    // end, until the run has taken it in.
    auto tickUntil = [&](auto done) {
      for (int i = 0; i < 5000 && !end; ++i) {
        end = controller.tick();
        if (end || done()) return;
        controller.waitFor(std::chrono::milliseconds(1));
      }
    };
    if (const auto* start = std::get_if<Start>(&step.event)) {
      controller.start(start->input, start->output, false);
      end = controller.tick();
    } else if (const auto* wait = std::get_if<Wait>(&step.event)) {
      now += std::chrono::milliseconds(wait->milliseconds);
      end = controller.tick();
    } else if (const auto* report = std::get_if<Report>(&step.event)) {
      fake.report(report->progress);
      tickUntil([&] { return fake.reported(); });
      end = controller.tick();
    } else if (const auto* finish = std::get_if<Finish>(&step.event)) {
      fake.finish(finish->outcome);
      tickUntil([] { return false; });
    } else if (std::holds_alternative<Stop>(step.event)) {
      controller.stop();
      end = controller.tick();
    } else if (std::holds_alternative<Close>(step.event)) {
      EXPECT_FALSE(controller.closeRequested()) << where;
      tickUntil([] { return false; });
    } else if (const auto* fail = std::get_if<CloseThenFail>(&step.event)) {
      fake.finish(fail->outcome,
                  [&] { EXPECT_FALSE(controller.closeRequested()) << where; });
      tickUntil([] { return false; });
    }
    const Expected& e = step.expected;
    const auto& p = controller.progress();
    EXPECT_EQ(p.shown, e.progressShown) << where;
    if (e.progressShown) {
      EXPECT_EQ(p.input, e.progressInput) << where;
      EXPECT_EQ(p.records, e.progressRecords) << where;
      EXPECT_EQ(p.stopEnabled, e.stopEnabled) << where;
    }
    EXPECT_EQ(end.has_value(), e.ended) << where;
    EXPECT_EQ(controller.running(), !e.ended && index > 0) << where;
    if (end) {
      EXPECT_EQ(end->closeWindow, e.closes) << where;
      const std::string message =
          end->message ? end->message->text + " | " + end->message->detail : "";
      EXPECT_EQ(message, e.message) << where;
      if (end->message) {
        EXPECT_EQ(end->message->caption, "varnolt") << where;
      }
    }
  }
}

TEST(WindowControllerTest, RunsFromStartToEnd) {
  const Start start{"in.csv", "out"};
  const Expected running{};
  Expected shown;
  shown.progressShown = true;
  shown.progressInput = "a.csv";
  shown.progressRecords = "12,345 件";
  Expected stopping = shown;
  stopping.progressInput = "中止しています…";
  stopping.stopEnabled = false;
  Expected closes;
  closes.ended = true;
  closes.closes = true;
  Expected stays;
  stays.ended = true;

  RunScenario("a quick run closes the window",
              {{start, running}, {Finish{Succeeded()}, closes}});
  RunScenario("a long run shows its progress after a second",
              {{start, running},
               {Wait{500}, running},
               {Report{Progress("/data/a.csv", 12345)}, running},
               {Wait{500}, shown},
               {Finish{Succeeded()}, closes}});
  RunScenario("中止 (or Escape) stops the run and the window stays",
              {{start, running},
               {Report{Progress("/data/a.csv", 12345)}, running},
               {Wait{1000}, shown},
               {Stop{}, stopping},
               {Finish{Stopped()}, stays}});
  Expected failed = stays;
  failed.message = "'x' は浮動小数点数ではありません。 | in.csv (7 行目)";
  RunScenario(
      "a failure with a line number shows it, and the window stays",
      {{start, running},
       {Finish{Failed("'x' は浮動小数点数ではありません。", "in.csv", 7)},
        failed}});
  Expected fileOnly = stays;
  fileOnly.message = "ファイルが見つかりません。 | missing.csv";
  RunScenario("a failure without a line names its file",
              {{start, running},
               {Finish{Failed("ファイルが見つかりません。", "missing.csv", 0)},
                fileOnly}});
  RunOutcome numbered = Failed("I/O エラー (1117)", "in.csv", 0);
  numbered.systemText = "デバイスの I/O エラーです。";
  Expected system = stays;
  system.message = "I/O エラー (1117) | in.csv\n[デバイスの I/O エラーです。]";
  RunScenario("an error shown by its number has the system's words below",
              {{start, running}, {Finish{numbered}, system}});
  RunOutcome withWarnings = Succeeded();
  withWarnings.warnings = {"'a.csv' は既に入力にあるため、一度だけ読みます",
                           "座標系番号が 1～19 の一つにそろっていないため、"
                           ".prj を書き込みませんでした"};
  Expected warned = closes;
  warned.message =
      "'a.csv' は既に入力にあるため、一度だけ読みます.\n"
      "座標系番号が 1～19 の一つにそろっていないため、.prj "
      "を書き込みませんでした. | ";
  RunScenario("a run that succeeds with warnings shows them, then closes",
              {{start, running}, {Finish{withWarnings}, warned}});
  RunScenario("the close box during a run stops it, then the window closes",
              {{start, running}, {Close{}, closes}});
  Expected failedThenCloses = failed;
  failedThenCloses.closes = true;
  RunScenario("a failure after the close box is shown, then the window closes",
              {{start, running},
               {CloseThenFail{
                    Failed("'x' は浮動小数点数ではありません。", "in.csv", 7)},
                failedThenCloses}});
}

// A window as the controller drives it: what it was asked to do, in
// order, while the test moves the run on at each pump.
class ScriptedView : public window::RunView {
 public:
  ScriptedView(std::function<void(int pump)> onPump)
      : onPump_(std::move(onPump)) {}
  void busy() override { log_.push_back("busy"); }
  void openProgress() override { log_.push_back("open"); }
  void drawProgress(const window::ProgressWindowView& view) override {
    // Only what changed: the window draws the same view every pump.
    const std::string line = "draw " + view.input + " " + view.records +
                             (view.stopEnabled ? "" : " (no stop)");
    if (line != lastDraw_) log_.push_back(line);
    lastDraw_ = line;
  }
  void pump(bool progressOpen) override {
    if (!log_.back().starts_with("pump")) {
      log_.push_back(progressOpen ? "pump (input)" : "pump");
    }
    onPump_(++pumps_);
  }
  void idle(bool progressOpen) override {
    log_.push_back(progressOpen ? "idle, progress gone" : "idle");
  }
  void showMessage(const window::MessageView& message, bool warning) override {
    log_.push_back((warning ? "warning: " : "error: ") + message.text);
  }
  void closeWindow() override { log_.push_back("close"); }
  const std::vector<std::string>& log() const { return log_; }

 private:
  std::function<void(int)> onPump_;
  int pumps_ = 0;
  std::string lastDraw_;
  std::vector<std::string> log_;
};

TEST(WindowControllerTest, FollowsARunThroughTheWindowsView) {
  FakeJob fake;
  auto now = std::chrono::steady_clock::time_point{};
  window::WindowController controller("varnolt", fake.job(),
                                      [&now] { return now; });
  RunOutcome warned = Succeeded();
  warned.warnings = {"警告です"};
  // A long run: it reports, passes its first second and succeeds with a
  // warning. (Stopping is the scenarios' above.)
  ScriptedView view([&](int pump) {
    if (pump == 1) fake.report(Progress("/data/a.csv", 12345));
    while (!fake.reported()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (pump == 3) now += std::chrono::milliseconds(1000);
    if (pump == 5) fake.finish(warned);
    if (pump > 5) controller.waitFor(std::chrono::milliseconds(5));
  });
  controller.follow("in.csv", "out.shp", false, view);
  EXPECT_EQ(view.log(),
            (std::vector<std::string>{
                "busy", "pump", "open", "draw a.csv 12,345 件", "pump (input)",
                "idle, progress gone", "warning: 警告です.", "close"}));
  EXPECT_FALSE(controller.running());

  // A quick failure: no progress window, the message, and the window stays.
  fake.finish(Failed("失敗です", "in.csv", 3));
  ScriptedView quick(
      [&](int) { controller.waitFor(std::chrono::milliseconds(5)); });
  controller.follow("in.csv", "out.shp", false, quick);
  EXPECT_EQ(quick.log(), (std::vector<std::string>{"busy", "pump", "idle",
                                                   "error: 失敗です"}));
}

// A list of addresses given to the converter: the box names the window
// that places it, above the conversion's own words; a location file that
// fails is told as before.
TEST(WindowControllerTest, AListOfAddressesIsPointedToTheMatchingWindow) {
  TempDir dir;
  WriteBytes(dir.file("list.csv"),
             Sjis("番号,施設名,住所\r\n1,本庁,東京都千代田区霞が関1-1\r\n"));
  WriteBytes(
      dir.file("bad.csv"),
      std::string(varnolt::test::kOriginalHeader) + "\r\n" +
          Sjis("\"東京都\",\"千代田区\",\"霞が関一丁目\",\"\",\"1\",\"9\","
               "\"x\",\"-6000.0\",\"35.1\",\"139.1\",\"1\",\"1\",\"0\","
               "\"0\"\r\n"));
  for (const auto& [input, hinted] :
       {std::pair{std::string("list.csv"), true},
        std::pair{std::string("bad.csv"), false}}) {
    SCOPED_TRACE(input);
    window::WindowController controller("varnolt");
    ScriptedView view(
        [&](int) { controller.waitFor(std::chrono::milliseconds(5)); });
    controller.follow(dir.file(input), dir.file("out.shp"), true, view);
    ASSERT_FALSE(view.log().empty());
    const std::string& last = view.log().back();
    EXPECT_EQ(last.find("住所の一覧のようです") != std::string::npos, hinted)
        << last;
    EXPECT_EQ(last.find("「住所から位置を求める」") != std::string::npos,
              hinted)
        << last;
  }
}

TEST(WindowControllerTest, TwoNamesGoToOneGeoPackageAndTheCloseBoxIsFree) {
  FakeJob fake;
  window::WindowController controller("varnolt", fake.job());
  EXPECT_TRUE(controller.closeRequested());  // no run: closes at once
  controller.start("\"a b.csv\" \"c.csv\"", "tokyo.GPKG", false);
  fake.finish(Succeeded());
  std::optional<window::RunEnd> end;
  while (!(end = controller.tick())) {
    controller.waitFor(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(end->closeWindow);
  EXPECT_EQ(fake.inputs(), (Names{"a b.csv", "c.csv"}));
  EXPECT_EQ(varnolt::OutputFormatOf(fake.output()),
            varnolt::OutputFormat::GeoPackage);
}

TEST(WindowControllerTest, DropsLandOnTheFieldUnderThem) {
  const auto onInput = window::Dropped({"/d/a.csv", "/d/b b.zip"}, false);
  ASSERT_TRUE(onInput);
  EXPECT_EQ(onInput->field, window::ControlId::InName);
  EXPECT_EQ(onInput->text, "\"/d/a.csv\" \"/d/b b.zip\"");
  const auto one = window::Dropped({"/d/a b.csv"}, false);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->text, "/d/a b.csv");
  const auto onOutput = window::Dropped({"/d/o.gpkg", "/d/x.shp"}, true);
  ASSERT_TRUE(onOutput);
  EXPECT_EQ(onOutput->field, window::ControlId::OutName);
  EXPECT_EQ(onOutput->text, "/d/o.gpkg");
  EXPECT_FALSE(window::Dropped({}, true));
}

TEST(WindowControllerTest, ControlsGrowToTheirCaptionsAndTheFontIsChosenOnce) {
  const auto controls = window::MainControls();
  const window::ControlSpec& label = controls[0];     // Label1, at 8
  const window::ControlSpec& field = controls[1];     // InName
  const window::ControlSpec& checkBox = controls[8];  // cXYflg
  struct Case {
    const window::ControlSpec* spec;
    int caption;
    int width, height;
  } const cases[] = {
      {&label, 100, 148, 16},     // never narrower than the design
      {&label, 200, 200, 16},     // as wide as its caption
      {&label, 400, 263, 16},     // up to the browse button
      {&field, 400, 337, 20},     // a field keeps its size
      {&checkBox, 120, 120, 17},  // a check box keeps its height
  };
  for (const Case& c : cases) {
    const window::ControlSize size = window::SizeFor(*c.spec, c.caption);
    EXPECT_EQ(size.width, c.width) << c.spec->name << " " << c.caption;
    EXPECT_EQ(size.height, c.height) << c.spec->name << " " << c.caption;
  }
  // Only controls that take commands have an id, none of them IDOK or
  // IDCANCEL, and no two the same.
  std::set<int> ids;
  for (const auto& c : controls) {
    if (c.kind == window::ControlKind::Label) {
      EXPECT_EQ(c.commandId, 0) << c.name;
      continue;
    }
    EXPECT_GT(c.commandId, 2) << c.name;
    EXPECT_TRUE(ids.insert(c.commandId).second) << c.name;
  }

  EXPECT_EQ(window::FontFamily([](std::string_view) { return false; }, "x"),
            "x");
  EXPECT_EQ(window::FontFamily(
                [](std::string_view f) { return f == "IPAPGothic"; }, "x"),
            "IPAPGothic");
  EXPECT_EQ(window::FontFamily([](std::string_view) { return true; }, "x"),
            window::FontCandidates().front());
}

TEST(WindowControllerTest, TheTablesDescribeTheDesign) {
  // In tab order, each control once, all inside the 451 x 131 window.
  const auto controls = window::MainControls();
  ASSERT_EQ(controls.size(), 9U);
  EXPECT_EQ(controls[1].name, "InName");
  EXPECT_EQ(controls[8].name, "cXYflg");
  for (const auto& c : controls) {
    EXPECT_LE(c.left + c.width, 451) << c.name;
    EXPECT_LE(c.top + c.height, 131) << c.name;
  }
  EXPECT_EQ(window::InputFilters().front().extensions.size(), 2U);
  EXPECT_EQ(window::OutputFilters().size(), window::OutputSuffixes().size());
  EXPECT_EQ(window::FontCandidates().front(), "ＭＳ Ｐゴシック");
}

}  // namespace

namespace {

// What the matching window shows of a result, apart from any toolkit.
TEST(MatchWindowTest, TheResultsReasonsBarsAndMap) {
  auto row = [](std::string address, int level, int candidates) {
    varnolt::match::NotedRow r;
    r.address = std::move(address);
    r.level = level;
    r.candidates = candidates;
    return r;
  };
  const std::vector<std::pair<varnolt::match::NotedRow, std::string>> reasons =
      {{row("どこにもない", 0, 0), "見つかりません"},
       {row("", 0, 0), "住所が空です"},
       {row("北区紫野", 0, 8), "同じくらい当てはまる候補が 8 件あります"},
       {row("伊達市末永町", 2, 2),
        "同じくらい当てはまる候補が 2 件あります (市区町村まで)"},
       {row("東京都千代田区どこか", 2, 0), "市区町村までしか分かりません"},
       {row("東京都どこか", 1, 0), "都道府県までしか分かりません"}};
  for (const auto& [noted, reason] : reasons) {
    EXPECT_EQ(matchwindow::ReasonOf(noted), reason) << noted.address;
  }
  varnolt::match::MatchSummary summary;
  summary.rows = 5;
  summary.byLevel = {2, 0, 0, 1, 2, 0};
  summary.undecided = {1, 0, 0};
  const auto bars = matchwindow::LevelBars(summary);
  // No houses, no bar of them; the row that stopped between equally good
  // places counted apart from the one that found nothing.
  ASSERT_EQ(bars.size(), 6u);
  EXPECT_EQ(bars.front().level, 4);
  EXPECT_DOUBLE_EQ(bars.front().share, 0.4);
  EXPECT_EQ(bars[4].label, std::string_view("候補が複数"));
  EXPECT_EQ(bars[4].count, 1);
  EXPECT_EQ(bars.back().label, std::string_view("一致なし"));
  EXPECT_EQ(bars.back().count, 1);
  // North up, east right, the points inside the box.
  summary.placed = {{35.0F, 139.0F, 4}, {36.0F, 140.0F, 3}};
  const matchwindow::MapFrame frame(summary, 200, 100);
  ASSERT_FALSE(frame.empty());
  const auto [x1, y1] = frame.pixel(35.0F, 139.0F);
  const auto [x2, y2] = frame.pixel(36.0F, 140.0F);
  EXPECT_LT(x1, x2);
  EXPECT_GT(y1, y2);
  for (const int x : {x1, x2}) EXPECT_TRUE(x >= 0 && x < 200) << x;
  for (const int y : {y1, y2}) EXPECT_TRUE(y >= 0 && y < 100) << y;
}

TEST(MatchWindowTest, TheOutputIsProposedBesideTheListAndTheFolderRemembered) {
  // Names in the system's file-name encoding: Shift_JIS on Windows.
#ifdef _WIN32
  auto native = [](std::string_view utf8) { return Sjis(utf8); };
#else
  auto native = [](std::string_view utf8) { return std::string(utf8); };
#endif
  EXPECT_EQ(matchwindow::ProposedOutput(native("/data/顧客.xlsx"),
                                        matchwindow::OutputKind::Workbook),
            native("/data/顧客_位置.xlsx"));
  EXPECT_EQ(matchwindow::ProposedOutput("/data/list.csv",
                                        matchwindow::OutputKind::GeoPackage),
            native("/data/list_位置.gpkg"));
  EXPECT_EQ(matchwindow::ProposedOutput("/data/points.csv",
                                        matchwindow::OutputKind::Csv, true),
            native("/data/points_住所.csv"));
  EXPECT_EQ(matchwindow::OutputKindOf("a.SHP"),
            matchwindow::OutputKind::Shapefile);
  EXPECT_FALSE(matchwindow::OutputKindOf("a.txt"));
  TempDir dir;
  const std::string settings = dir.file("config/varnolt/match-window.conf");
  EXPECT_EQ(matchwindow::RememberedReferenceFolder(settings), "");
  const std::string folder = dir.path().string();
  ASSERT_TRUE(matchwindow::RememberReferenceFolder(settings, folder));
  EXPECT_EQ(matchwindow::RememberedReferenceFolder(settings), folder);
  EXPECT_EQ(matchwindow::FolderOf(dir.file("a.zip")), folder);
  // A folder that is gone is not offered; a name that would break the
  // file is not written.
  ASSERT_TRUE(matchwindow::RememberReferenceFolder(settings, dir.file("gone")));
  EXPECT_EQ(matchwindow::RememberedReferenceFolder(settings), "");
  EXPECT_FALSE(matchwindow::RememberReferenceFolder(settings, "a\nb"));
}

}  // namespace

#include "WindowController.h"

#include <algorithm>
#include <array>
#include <utility>

#include "MatchWindow.h"
#include "file_names.h"

namespace window {

namespace {

constexpr std::array<ControlSpec, kControlCount> kMainControls{{
    {ControlId::Label1, ControlKind::Label, "Label1",
     "入力ファイル名（csvファイル）", 8, 8, 148, 12, 0, true},
    {ControlId::InName, ControlKind::Field, "InName", "", 8, 24, 337, 20, 101},
    {ControlId::Label2, ControlKind::Label, "Label2",
     "出力ファイル名（shapeファイル）", 8, 56, 160, 12, 0, true},
    {ControlId::OutName, ControlKind::Field, "OutName", "", 8, 72, 337, 20,
     102},
    {ControlId::Button1, ControlKind::Button, "Button1", "参　照", 272, 0, 75,
     25, 103},
    {ControlId::Button2, ControlKind::Button, "Button2", "参　照", 272, 48, 75,
     25, 104},
    {ControlId::Button3, ControlKind::Button, "Button3", "実　行", 368, 16, 75,
     25, 105},
    {ControlId::Button4, ControlKind::Button, "Button4", "終　了", 368, 72, 75,
     25, 106},
    {ControlId::XYflg, ControlKind::CheckBox, "cXYflg", "ＸＹ座標出力", 8, 104,
     97, 17, 107, true},
}};

// Where the browse buttons begin: a control that grows stops before them.
constexpr int kGrowthLimit = 272;
// A label that grows is as tall as its font's line.
constexpr int kGrownLabelHeight = 16;

constexpr std::array<std::string_view, 2> kCsvZip = {"csv", "zip"};
constexpr std::array<std::string_view, 1> kCsv = {"csv"};
constexpr std::array<std::string_view, 1> kZip = {"zip"};
constexpr std::array<std::string_view, 1> kShp = {"shp"};
constexpr std::array<std::string_view, 1> kGpkg = {"gpkg"};

// An archive as downloaded converts as the CSV inside it would.
constexpr std::array<FileFilter, 3> kInputFilters{{
    {"csv・zip files (*.csv;*.zip)", kCsvZip},
    {"csv files (*.csv)", kCsv},
    {"zip files (*.zip)", kZip},
}};
constexpr std::array<FileFilter, 2> kOutputFilters{{
    {"shp files (*.shp)", kShp},
    {"GeoPackage (*.gpkg)", kGpkg},
}};
constexpr std::array<std::string_view, 2> kOutputSuffixes = {"shp", "gpkg"};

// The design's font, then its name where the system lists fonts in
// English (Wine), then the free Japanese fonts of Linux.
constexpr std::array<std::string_view, 6> kFonts = {
    "ＭＳ Ｐゴシック", "MS PGothic", "Noto Sans CJK JP",
    "IPAPGothic",      "VL PGothic", "TakaoPGothic"};

}  // namespace

std::span<const ControlSpec> MainControls() { return kMainControls; }
std::span<const FileFilter> InputFilters() { return kInputFilters; }
std::span<const FileFilter> OutputFilters() { return kOutputFilters; }
std::span<const std::string_view> OutputSuffixes() { return kOutputSuffixes; }
std::span<const std::string_view> FontCandidates() { return kFonts; }

ControlSize SizeFor(const ControlSpec& spec, int captionWidth) {
  if (!spec.grows) return {spec.width, spec.height};
  const int room = kGrowthLimit - spec.left - 1;
  return {std::max(spec.width, std::min(captionWidth, room)),
          spec.kind == ControlKind::Label ? kGrownLabelHeight : spec.height};
}

std::string_view FontFamily(
    const std::function<bool(std::string_view)>& installed,
    std::string_view fallback) {
  for (const std::string_view candidate : kFonts) {
    if (installed(candidate)) return candidate;
  }
  return fallback;
}

std::optional<DropResult> Dropped(const std::vector<std::string>& files,
                                  bool onOutputField) {
  if (files.empty()) return std::nullopt;
  if (onOutputField) return DropResult{ControlId::OutName, files.front()};
  return DropResult{ControlId::InName, InputFieldText(files)};
}

WindowController::WindowController(std::string programPath, ConversionJob job,
                                   Clock clock)
    : programPath_(std::move(programPath)),
      job_(std::move(job)),
      clock_(std::move(clock)) {}

// A run still going is stopped and waited for.
WindowController::~WindowController() = default;

void WindowController::start(const std::string& inputField,
                             const std::string& outputField, bool XYflg) {
  if (run_) return;
  closeAsked_ = false;
  progress_ = ProgressWindowView{};
  started_ = clock_();
  run_ = std::make_unique<BackgroundRun>(InputNames(inputField), outputField,
                                         XYflg, job_);
}

std::optional<RunEnd> WindowController::tick() {
  if (!run_) return std::nullopt;
  if (run_->finished()) {
    const RunOutcome outcome = run_->outcome();
    run_.reset();
    progress_ = ProgressWindowView{};
    // A success closes the window; a stop leaves it as it was, unless it
    // was asked to close; a failure is shown, over the main window, then
    // it closes if it was asked to.
    RunEnd end;
    end.closeWindow = outcome.succeeded || closeAsked_;
    if (!outcome.succeeded && !outcome.stopped) end.message = failure(outcome);
    // A run that succeeded with something to know says it before the
    // window closes.
    if (outcome.succeeded && !outcome.warnings.empty()) {
      MessageView warnings{programTitle(), {}, {}};
      for (const std::string& warning : outcome.warnings) {
        if (!warnings.text.empty()) warnings.text += '\n';
        warnings.text += ErrorBoxText(warning);
      }
      end.message = std::move(warnings);
      end.warning = true;
    }
    closeAsked_ = false;
    return end;
  }
  if (!progress_.shown && clock_() - started_ >= BackgroundRun::kQuietTime) {
    progress_.shown = true;
  }
  if (progress_.shown && progress_.stopEnabled) {
    const ProgressView view = ViewOf(run_->progress());
    progress_.input = view.input;
    progress_.records = view.records;
    progress_.permille = view.permille;
  }
  return std::nullopt;
}

void WindowController::waitFor(std::chrono::milliseconds time) {
  if (run_) run_->waitFor(time);
}

void WindowController::follow(const std::string& inputField,
                              const std::string& outputField, bool XYflg,
                              RunView& view) {
  start(inputField, outputField, XYflg);
  view.busy();
  bool progressOpen = false;
  std::optional<RunEnd> end;
  while (!(end = tick())) {
    if (!progressOpen && progress_.shown) {
      view.openProgress();
      progressOpen = true;
    }
    if (progressOpen) view.drawProgress(progress_);
    view.pump(progressOpen);
  }
  view.idle(progressOpen);
  if (end->message) view.showMessage(*end->message, end->warning);
  if (end->closeWindow) view.closeWindow();
}

void WindowController::stop() {
  if (!run_) return;
  run_->stop();
  progress_.stopEnabled = false;
  progress_.input = varnolt::msg::kStoppingText;
}

bool WindowController::closeRequested() {
  if (!run_) return true;
  closeAsked_ = true;
  stop();
  return false;
}

MessageView WindowController::failure(const RunOutcome& outcome) const {
  MessageView message{programTitle(), outcome.text, {}};
  // A list of addresses given to the converter: the window that places
  // it is the one to use.
  if (!outcome.file.empty() && !outcome.stopped &&
      matchwindow::LooksLikeAddressList(outcome.file)) {
    message.text = ErrorBoxText(varnolt::msg::LooksLikeAddressList(
                       varnolt::FileNameForDisplay(outcome.file))) +
                   "\n\n" + outcome.text;
  }
  if (!outcome.file.empty()) {
    message.detail = varnolt::msg::FileAndLine(
        varnolt::FileNameForDisplay(outcome.file), outcome.line);
  }
  if (!outcome.systemText.empty()) {
    if (!message.detail.empty()) message.detail += '\n';
    message.detail.append("[").append(outcome.systemText).append("]");
  }
  return message;
}

MessageView WindowController::unrepresentableName(
    std::string_view utf8Name) const {
  return {programTitle(),
          ErrorBoxText(varnolt::msg::UnrepresentableName(utf8Name)),
          {}};
}

}  // namespace window

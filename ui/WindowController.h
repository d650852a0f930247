// The main window's behaviour, apart from any window library: its controls
// and their places, the file dialogs' filters and the fonts, and a run from
// 実行 to its end, with the progress window, 中止 and the message box. The
// Qt window and the Win32 window make their widgets from these tables,
// pass their events here and draw what the controller answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "RunOutcome.h"
#include "WindowRun.h"
#include "messages.h"

namespace window {

// The window's caption: the data the tool was first made for.
inline constexpr std::string_view kMainCaption = "街区レベル位置参照情報";

enum class ControlId {
  Label1,
  InName,
  Label2,
  OutName,
  Button1,  // browse for the input
  Button2,  // browse for the output
  Button3,  // run
  Button4,  // quit
  XYflg,
};
inline constexpr std::size_t kControlCount = 9;
enum class ControlKind { Label, Field, Button, CheckBox };

// One control of the main window. `name` is the design's name, by which
// tests and accessibility tools find it; places are in pixels at 96 dots
// per inch, in the window's client area.
struct ControlSpec {
  ControlId id;
  ControlKind kind;
  std::string_view name;
  std::string_view caption;  // UTF-8
  int left, top, width, height;
};
// Every control, in tab order (the labels take no focus).
std::span<const ControlSpec> MainControls();

// A file dialog's filter: the text the user reads, and the extensions it
// shows (in either case, where the file system tells them apart).
struct FileFilter {
  std::string_view label;
  std::span<const std::string_view> extensions;
};
std::span<const FileFilter> InputFilters();
std::span<const FileFilter> OutputFilters();
// What the output dialog appends to a name typed without an extension,
// for each of its filters in order.
std::span<const std::string_view> OutputSuffixes();

// The Japanese fonts the window takes, the first one installed (the
// design's own comes first); each toolkit keeps its fallback when none is.
std::span<const std::string_view> FontCandidates();

// The progress window's texts.
inline constexpr std::string_view kStopCaption = varnolt::msg::kStopCaption;
inline constexpr std::string_view kStoppingText = varnolt::msg::kStoppingText;

// What the progress window shows; `shown` is false while it is not up.
struct ProgressWindowView {
  bool shown = false;
  std::string input;    // the input being read, or kStoppingText
  std::string records;  // "12,345 件"
  int permille = 0;     // the bar, over all inputs
  bool stopEnabled = true;
};

// A message box over the main window (UTF-8).
struct MessageView {
  std::string caption;
  std::string text;
  std::string detail;  // the file and line a failure concerns, or empty
};

// What the window does when a run has ended: show the message, if any,
// then close, if asked. The message is a failure's, or the warnings of a
// run that succeeded.
struct RunEnd {
  std::optional<MessageView> message;
  bool warning = false;  // the message is warnings, not a failure
  bool closeWindow = false;
};

// The input field's text for files chosen in the dialog or dropped: one
// name as it is, several each in double quotes (file-name bytes).
std::string InputFieldFor(const std::vector<std::string>& files);

// Files dropped on the window: on the output field, the output's name;
// anywhere else, the inputs. Nothing for no file.
struct DropResult {
  ControlId field;
  std::string text;
};
std::optional<DropResult> Dropped(const std::vector<std::string>& files,
                                  bool onOutputField);

class WindowController {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `programPath` (bytes) names the message boxes. The run's conversion is
  // `job`; `clock` tells the time for the progress window's second.
  explicit WindowController(std::string programPath,
                            ConversionJob job = ConvertForWindow,
                            Clock clock = std::chrono::steady_clock::now);
  ~WindowController();
  WindowController(const WindowController&) = delete;
  WindowController& operator=(const WindowController&) = delete;

  // 実行: runs the fields' names (bytes in the file-name encoding) on a
  // thread of its own. The main window takes no input until it ends.
  void start(const std::string& inputField, const std::string& outputField,
             bool XYflg);
  bool running() const { return run_ != nullptr; }

  // A tick of the window's timer while the run lasts: the progress window
  // opens once the run has lasted a second, and follows it. Once the run
  // has ended, says what the window does (and the progress window is
  // gone); nothing before.
  std::optional<RunEnd> tick();
  // Waits up to `time` for the run to end, for a window's loop.
  void waitFor(std::chrono::milliseconds time);

  // 中止, Escape or the progress window's close box: the run stops at its
  // next report, leaving every file as it was.
  void stop();
  // The main window's close box: true when it may close now; during a run
  // the run stops, and the window closes once it has ended.
  bool closeRequested();

  const ProgressWindowView& progress() const { return progress_; }
  // The message boxes' and the progress window's caption: the program's
  // name.
  std::string programTitle() const { return ApplicationTitle(programPath_); }

  // The message box for a name that the system's file-name code page
  // cannot hold (Windows), which no run is started for.
  MessageView unrepresentableName(std::string_view utf8Name) const;

 private:
  MessageView failure(const RunOutcome& outcome) const;

  std::string programPath_;
  ConversionJob job_;
  Clock clock_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<BackgroundRun> run_;
  bool closeAsked_ = false;
  ProgressWindowView progress_;
};

}  // namespace window

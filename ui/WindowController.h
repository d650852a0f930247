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
  // The Win32 window's command id: none (0) for a label. 1 and 2 are IDOK
  // and IDCANCEL, which Enter and Escape send: no control has them, so
  // those keys start nothing.
  int commandId = 0;
  // The design's sizes fit its own font. With another font a control
  // that grows widens to its caption, up to the buttons beside it, so
  // that every caption stays whole.
  bool grows = false;
};
// Every control, in tab order (the labels take no focus).
std::span<const ControlSpec> MainControls();

// The size of control `spec` whose caption, with what the toolkit draws
// beside it, is `captionWidth` pixels wide.
struct ControlSize {
  int width, height;
};
ControlSize SizeFor(const ControlSpec& spec, int captionWidth);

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
// The first of FontCandidates() for which `installed` answers true, else
// `fallback`; the window's font is that family at design::kFontPixels.
std::string_view FontFamily(
    const std::function<bool(std::string_view)>& installed,
    std::string_view fallback);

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

// Files dropped on the window: on the output field, the output's name;
// anywhere else, the inputs. Nothing for no file.
struct DropResult {
  ControlId field;
  std::string text;
};
std::optional<DropResult> Dropped(const std::vector<std::string>& files,
                                  bool onOutputField);

// What a window does while the controller follows a run (follow()).
class RunView {
 public:
  virtual ~RunView() = default;
  // The run has started: the main window stays painted but takes no input.
  virtual void busy() = 0;
  // The run has lasted a second: the progress window opens.
  virtual void openProgress() = 0;
  // The progress window shows `view` (only what changed, so that nothing
  // flickers).
  virtual void drawProgress(const ProgressWindowView& view) = 0;
  // Lets the window's events through, the user's too when the progress
  // window is up, and waits a little for the run.
  virtual void pump(bool progressOpen) = 0;
  // The run has ended: the main window takes input again and the progress
  // window, if it opened, goes.
  virtual void idle(bool progressOpen) = 0;
  // A failure's box, or with `warning` the warnings of a run that
  // succeeded.
  virtual void showMessage(const MessageView& message, bool warning) = 0;
  virtual void closeWindow() = 0;
};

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

  // 実行 to the end: starts the run, and follows it through `view` until it
  // has ended; then shows its message and closes the window if it asks.
  void follow(const std::string& inputField, const std::string& outputField,
              bool XYflg, RunView& view);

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

/*
 * Runs the main window on the Win32 API, from its controls and file dialogs to the progress window
 * of a lasting run. The controls come from the controller's table, so clicks are recognised by
 * comparing command ids with that same table. Both window procedures find their object through a
 * pointer passed at creation and kept in the window's user data. A conversion starts from the two
 * name fields; messages are then pumped here while the main window is disabled, and the progress
 * window copies its state from the controller. Text crosses between UTF-8 on the controller's side
 * and UTF-16 on the Windows side at each of these borders.
 */
#include "VarnoltU.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "Win32Controls.h"
#include "WindowController.h"
#include "WindowDesign.h"
#include "WindowRun.h"
#include "file_names.h"
#include "messages.h"

namespace {

using design::kClientHeight;
using design::kClientWidth;
using design::kFontPixels;
using design::kLeft;
using design::kTop;

// A control's command id, from the controller's table.
int IdOf(window::ControlId id) {
  for (const window::ControlSpec& spec : window::MainControls()) {
    if (spec.id == id) return spec.commandId;
  }
  // An id that is missing from the table gives 0.
  return 0;
}

// These names link registration to creation: the constructor registers both classes, and
// CreateWindowExW later finds each by the same string.
const wchar_t* const kClassName = L"TVarnoltF";
const wchar_t* const kProgressClassName = L"TVarnoltProgress";

// The progress window's controls. 中止 is IDCANCEL, which Escape sends.
enum ProgressId : int {
  // The ids run 201, 202, 203, while kStop takes the value of IDCANCEL, so the button, Escape and
  // the test in ProgressWindow::Procedure share one command id.
  kProgressInput = 201,
  kProgressBar,
  kProgressRecords,
  kStop = IDCANCEL,
};

// A file dialog's filters as Windows takes them: each label, then its
// patterns, each ended by a NUL, the list by another.
std::wstring Filter(std::span<const window::FileFilter> filters) {
  std::wstring text;
  for (const auto& filter : filters) {
    text += varnolt::WideFromUtf8(filter.label) + L'\0';
    for (const std::string_view ext : filter.extensions) {
      // Right after the label the text ends in NUL, so the first pattern gets no semicolon. A
      // label "Data" with the extensions csv and txt becomes "Data", NUL, "*.CSV;*.TXT", NUL, and
      // the return adds the NUL that closes the list.
      if (text.back() != L'\0') text += L';';
      std::wstring wide = varnolt::WideFromUtf8(ext);
      std::transform(wide.begin(), wide.end(), wide.begin(), ::towupper);
      text += L"*." + wide;
    }
    text += L'\0';
  }
  return text + L'\0';
}

// Names as the controller takes them for the fields (UTF-8), and back.
std::vector<std::string> Utf8Names(const std::vector<std::wstring>& names) {
  std::vector<std::string> utf8;
  for (const auto& name : names) utf8.push_back(varnolt::Utf8FromWide(name));
  return utf8;
}

// Finds the program's full path whatever its length, by doubling the buffer until the name fits.
// If the call fails it returns 0, which also counts as fitting, so the result is then an empty
// string.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(),
                                         static_cast<DWORD>(path.size()));
    // A name that was cut off is reported as the full buffer size, so only a smaller count means
    // the path is complete. With MAX_PATH at 260 the sizes tried are 260, 520, 1040 and so on.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

// The progress window of a run that lasts: the input being read, a bar
// over all inputs, the records so far, and 中止 (Escape and the close box
// too), as the controller shows them. The main window pumps its messages.
struct ProgressWindow {
  window::WindowController* controller = nullptr;
  HWND window = nullptr;
  // draw() compares against this copy and replaces it at the end, so it must change together with
  // the controls or a later difference would be missed.
  window::ProgressWindowView shown;  // what the controls show now

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w,
                                    LPARAM l) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW. Storing it now lets the messages
    // that follow find their ProgressWindow; those that come earlier find null and go to the
    // default handling.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ProgressWindow*>(
        ::GetWindowLongPtrW(window, GWLP_USERDATA));
    // The close box is answered like the button: the run is asked to stop and the window stays. It
    // is destroyed in idle(), so the run never loses the window it reports to midway.
    if (self != nullptr && ((message == WM_COMMAND && LOWORD(w) == kStop) ||
                            message == WM_CLOSE)) {
      self->controller->stop();
      // Drawn at once, so that a change the stop makes to the controller's view shows without
      // waiting for the next progress report.
      self->draw();
      return 0;
    }
    if (message == WM_CTLCOLORSTATIC) {
      ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    return ::DefWindowProcW(window, message, w, l);
  }

  // Only what changed, so that nothing flickers.
  void draw() {
    const window::ProgressWindowView& now = controller->progress();
    if (now.input != shown.input) {
      ::SetDlgItemTextW(window, kProgressInput,
                        varnolt::WideFromUtf8(now.input).c_str());
    }
    if (now.records != shown.records) {
      ::SetDlgItemTextW(window, kProgressRecords,
                        varnolt::WideFromUtf8(now.records).c_str());
    }
    if (now.permille != shown.permille) {
      ::SendDlgItemMessageW(window, kProgressBar, PBM_SETPOS,
                            static_cast<WPARAM>(now.permille), 0);
    }
    if (now.stopEnabled != shown.stopEnabled) {
      ::EnableWindow(::GetDlgItem(window, kStop), now.stopEnabled);
    }
    shown = now;
  }
};

// Returns the chosen names in full, or nullopt when the dialog is cancelled or fails. Callers must
// still test for an empty list, as a dialog that succeeds with an empty name gives one.
std::optional<std::vector<std::wstring>> SystemDialogs::choose(
    HWND owner, const Win32FileDialogRequest& request) {
  if (request.folder) {
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&browse);
    if (chosen == nullptr) return std::nullopt;
    // Room for a path far beyond MAX_PATH; the Ex form of the call is told the buffer's size. The
    // item list is the caller's to free, which is done before the result is tested so that both
    // outcomes release it.
    std::vector<wchar_t> path(32768, L'\0');
    const BOOL ok = ::SHGetPathFromIDListEx(
        chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    ::CoTaskMemFree(chosen);
    if (ok == FALSE) return std::nullopt;
    return std::vector<std::wstring>{std::wstring(path.data())};
  }
  const std::wstring& last = request.selectedFile;
  // One buffer serves both ways: it brings in the name to preselect and takes back the choice. It
  // holds 65536 characters because a multiple selection returns its names together. Copying at
  // most one character less than that keeps a NUL at the end.
  std::vector<wchar_t> name(1 << 16, L'\0');
  std::copy_n(last.begin(), std::min(last.size(), name.size() - 1),
              name.begin());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = request.filter.data();
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  // The Explorer-style dialog appends the chosen filter's extension.
  ofn.lpstrDefExt = request.defaultExt;
  if (!request.directory.empty())
    ofn.lpstrInitialDir = request.directory.c_str();
  // The framework's defaults: no read-only box, resizable, Explorer style;
  // no overwrite prompt and no must-exist test.
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
  if (request.multiple) ofn.Flags |= OFN_ALLOWMULTISELECT;
  const BOOL ok =
      request.save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
  if (ok == FALSE) return std::nullopt;
  // One file: its full name. Several: the folder, then each name, each
  // ended by a NUL, the list by another.
  std::vector<std::wstring> parts;
  // Steps over one name and its NUL at a time, and ends at an empty name, which is the second NUL
  // of the list.
  for (const wchar_t* p = name.data(); *p != L'\0';
       p += parts.back().size() + 1) {
    parts.emplace_back(p);
  }
  if (parts.size() <= 1) return parts;
  // The folder "C:\data" followed by "a.csv" and "b.csv" gives "C:\data\a.csv" and
  // "C:\data\b.csv". A drive root such as "C:\" already ends in a backslash, so none is added.
  std::wstring folder = parts.front();
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  std::vector<std::wstring> files;
  for (std::size_t i = 1; i < parts.size(); ++i)
    files.push_back(folder + parts[i]);
  return files;
}

void SystemDialogs::showMessage(HWND owner, const std::wstring& caption,
                                const std::wstring& text, bool warning) {
  ::MessageBoxW(owner, text.c_str(), caption.c_str(),
                MB_OK | (warning ? MB_ICONWARNING : MB_ICONERROR));
}

TVarnoltF::TVarnoltF(HINSTANCE instance, std::shared_ptr<Win32Dialogs> dialogs)
    : instance_(instance),
      dialogs_(dialogs ? std::move(dialogs)
                       : std::make_shared<SystemDialogs>()),
      controller_(varnolt::Utf8FromWide(ModulePath())) {
  // A system brush, owned by Windows, so the destructor does not delete it. It serves both window
  // classes and the label backgrounds.
  face_ = ::GetSysColorBrush(COLOR_BTNFACE);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = instance_;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  wc.hbrBackground = face_;
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);

  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU |
                          WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // The design gives the size of the client area. The rectangle is widened by the caption and
  // borders of this style, and its left and top turn negative, which is why width and height are
  // taken as differences.
  RECT outer{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&outer, style, FALSE, 0);
  window_ = ::CreateWindowExW(
      0, kClassName, varnolt::WideFromUtf8(window::kMainCaption).c_str(), style,
      kLeft, kTop, outer.right - outer.left, outer.bottom - outer.top, nullptr,
      nullptr, instance_, this);
  // The font must exist before createControls(), which measures the captions with it and hands it
  // to the controls.
  font_ = WindowFont();
  createControls();
  // Files dropped from Explorer, on the window or on either field.
  ::DragAcceptFiles(window_, TRUE);

  // Registers the progress bar's class, which createProgressWindow() needs; nothing in the main
  // window uses it, so it may follow createControls().
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  WNDCLASSEXW progress{};
  progress.cbSize = sizeof progress;
  progress.lpfnWndProc = ProgressWindow::Procedure;
  progress.hInstance = instance_;
  progress.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  progress.hbrBackground = face_;
  progress.lpszClassName = kProgressClassName;
  ::RegisterClassExW(&progress);
}

// The window goes before the font, because its controls still use the font until they are
// destroyed. If the user has already closed the window, WM_DESTROY has set window_ to null and it
// is not destroyed twice.
TVarnoltF::~TVarnoltF() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

void TVarnoltF::createControls() {
  using window::ControlKind;
  // Captions are measured with the font the controls will use, so it is selected into the DC
  // first. The previous font is put back before the DC is released.
  HDC dc = ::GetDC(window_);
  HGDIOBJ previous = ::SelectObject(dc, font_);
  // Created in the tab order; labels take no focus.
  for (const window::ControlSpec& spec : window::MainControls()) {
    const wchar_t* kind = L"BUTTON";
    // Fields, buttons and the check box add to this style with |=, while a label replaces it and
    // so loses the tab stop.
    DWORD style = WS_TABSTOP;
    DWORD exStyle = 0;
    switch (spec.kind) {
      case ControlKind::Label:
        kind = L"STATIC";
        style = SS_LEFT;
        break;
      case ControlKind::Field:
        kind = L"EDIT";
        style |= ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::Button:
        style |= BS_PUSHBUTTON;
        break;
      case ControlKind::CheckBox:
        style |= BS_AUTOCHECKBOX;
        break;
    }
    const std::wstring caption = varnolt::WideFromUtf8(spec.caption);
    SIZE text{};
    ::GetTextExtentPoint32W(dc, caption.c_str(),
                            static_cast<int>(caption.size()), &text);
    // A check box draws its box before its caption.
    const int beside = spec.kind == ControlKind::CheckBox
                           ? ::GetSystemMetrics(SM_CXMENUCHECK) + 4
                           : 0;
    const window::ControlSize size =
        window::SizeFor(spec, static_cast<int>(text.cx) + beside);
    // For a child window the menu argument is its control id, and this is the id that returns in
    // WM_COMMAND and is compared in handle().
    HWND control = ::CreateWindowExW(
        exStyle, kind, caption.c_str(), WS_CHILD | WS_VISIBLE | style,
        spec.left, spec.top, size.width, size.height, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(spec.id))), instance_,
        nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (spec.id == window::ControlId::InName) InName = control;
    if (spec.id == window::ControlId::OutName) OutName = control;
    if (spec.id == window::ControlId::XYflg) cXYflg = control;
  }
  ::SelectObject(dc, previous);
  ::ReleaseDC(window_, dc);
  ::SetFocus(InName);
}

void TVarnoltF::show(int how) {
  ::ShowWindow(window_, how);
  ::UpdateWindow(window_);
  ::SetFocus(InName);
}

bool TVarnoltF::dispatch(MSG& message) {
  DispatchWithTab(window_, message);
  return true;
}

LRESULT CALLBACK TVarnoltF::Procedure(HWND window, UINT message, WPARAM w,
                                      LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    auto* self = static_cast<TVarnoltF*>(create->lpCreateParams);
    // Set here and not just from the result of CreateWindowExW, because handle() already receives
    // messages such as WM_CREATE before that call returns and passes window_ on.
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(self));
  }
  auto* self =
      reinterpret_cast<TVarnoltF*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object is attached
  // yet.
  if (self == nullptr) return ::DefWindowProcW(window, message, w, l);
  return self->handle(message, w, l);
}

LRESULT TVarnoltF::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      // IDOK and IDCANCEL (Enter, Escape) do nothing.
      if (HIWORD(w) == BN_CLICKED) {
        const int id = LOWORD(w);
        if (id == IdOf(window::ControlId::Button1)) Button1Click();
        if (id == IdOf(window::ControlId::Button2)) Button2Click();
        if (id == IdOf(window::ControlId::Button3)) Button3Click();
        if (id == IdOf(window::ControlId::Button4)) Button4Click();
      }
      return 0;
    case WM_DROPFILES:
      dropFiles(w);
      return 0;
    case WM_SETCURSOR:
      if (controller_.running()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        // TRUE ends the processing of the message; otherwise the default handling would set the
        // class's arrow again at the next mouse move.
        return TRUE;
      }
      return ::DefWindowProcW(window_, message, w, l);
    case WM_CTLCOLORSTATIC:
      // Labels and the check box on the window's button-face colour.
      ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(face_);
    case WM_CLOSE:
      // Closed during a run (the taskbar, the task manager, Alt+F4): the
      // run stops as on 中止, and the window closes once it has and every
      // file is as it was, or, past the point where a run can stop, once
      // it has ended. Nothing runs on without a window.
      if (!controller_.closeRequested()) return 0;
      return ::DefWindowProcW(window_, message, w, l);
    // Clearing window_ tells the destructor that there is nothing left to destroy. The quit
    // message ends the loop in wWinMain, or is held back by pump() if a run is still being pumped.
    case WM_DESTROY:
      window_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window_, message, w, l);
  }
}

void TVarnoltF::Button1Click() {
  // The filter has NULs inside it, so it is kept as a string with its length; it is built at the
  // first click and reused.
  static const std::wstring filter = Filter(window::InputFilters());
  Win32FileDialogRequest request;
  request.multiple = true;
  request.filter = filter;
  request.selectedFile = OpenDialog1;
  if (const auto names = dialogs_->choose(window_, request)) {
    if (names->empty()) return;
    // The first chosen name is remembered and preselected the next time. A cancelled dialog leaves
    // both this and the field as they were.
    OpenDialog1 = names->front();
    ::SetWindowTextW(
        InName,
        varnolt::WideFromUtf8(InputFieldText(Utf8Names(*names))).c_str());
  }
}

void TVarnoltF::Button2Click() {
  static const std::wstring filter = Filter(window::OutputFilters());
  // Static because the request holds a bare pointer to its characters, which must stay valid while
  // the dialog is open.
  static const std::wstring suffix =
      varnolt::WideFromUtf8(window::OutputSuffixes().front());
  Win32FileDialogRequest request;
  request.save = true;
  request.filter = filter;
  request.defaultExt = suffix.c_str();
  request.selectedFile = SaveDialog1;
  if (const auto names = dialogs_->choose(window_, request)) {
    if (names->empty()) return;
    SaveDialog1 = names->front();
    ::SetWindowTextW(OutName, names->front().c_str());
  }
}

void TVarnoltF::Button3Click() {
  const std::wstring input = Text(InName);
  const std::wstring output = Text(OutName);
  // The names go to the conversion in the ANSI code page, never bent to
  // another file's name by best fit.
  for (const std::wstring* name : {&input, &output}) {
    // Both names are tested before either is converted for follow(), so the dereferences there
    // always have a value. The input is tested first, so if both fail, its message is the one
    // shown.
    if (!varnolt::FileNameFromWide(*name)) {
      showMessage(
          controller_.unrepresentableName(varnolt::Utf8FromWide(*name)));
      return;
    }
  }
  controller_.follow(
      *varnolt::FileNameFromWide(input), *varnolt::FileNameFromWide(output),
      ::SendMessageW(cXYflg, BM_GETCHECK, 0, 0) == BST_CHECKED, *this);
}

// Destroys the window directly, without the question to the controller that WM_CLOSE asks. A click
// cannot arrive during a run, as busy() disables the window.
void TVarnoltF::Button4Click() { ::DestroyWindow(window_); }

// The window stays painted, as its messages are pumped here, but takes no
// input while the run lasts.
void TVarnoltF::busy() {
  ::EnableWindow(window_, FALSE);
  ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  // Must precede openProgress(), drawProgress() and pump(), which use progress_ without testing
  // it. The object starts with no window, so pump() can work before the progress window is opened.
  progress_ = std::make_unique<ProgressWindow>();
  progress_->controller = &controller_;
  // Forgets a quit held from an earlier run, which idle() would otherwise post again.
  quit_.reset();
}

void TVarnoltF::openProgress() {
  progress_->window = createProgressWindow(progress_.get());
}

void TVarnoltF::drawProgress(const window::ProgressWindowView& /*view*/) {
  progress_->draw();
}

// Waits up to 50 ms, or less if a message arrives, and then empties the queue. The wait keeps a
// loop around this call from spinning, and the limit lets it look at the run again soon even when
// the user does nothing.
void TVarnoltF::pump(bool /*progressOpen*/) {
  ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
    if (message.message == WM_QUIT) {
      // PeekMessageW has taken the quit out of the queue, so without this copy the loop in
      // wWinMain would never see it. The exit code is kept with it.
      quit_ = message.wParam;  // posted again once the run has ended
      continue;
    }
    HWND progress = progress_->window;
    // IsDialogMessageW gives the progress window its keyboard handling, such as turning Escape
    // into the IDCANCEL command. A message it has handled must not be dispatched again.
    if (progress != nullptr &&
        ::IsDialogMessageW(progress, &message) != FALSE) {
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void TVarnoltF::idle(bool /*progressOpen*/) {
  // Enabled before the progress window goes, so that the activation passes
  // back to it, not to another program's window.
  ::EnableWindow(window_, TRUE);
  // The window is destroyed before its state, since its procedure still reads the ProgressWindow
  // through the user data while it is being destroyed. There may be no window if openProgress()
  // was not called.
  if (progress_->window != nullptr) ::DestroyWindow(progress_->window);
  progress_.reset();
  ::SetFocus(InName);
  if (quit_) ::PostQuitMessage(static_cast<int>(*quit_));
}

void TVarnoltF::closeWindow() { ::DestroyWindow(window_); }

// Builds the progress window over the main one, its owner, and shows it. `state` must point to a
// ProgressWindow that outlives the window, because the procedure keeps the pointer.
HWND TVarnoltF::createProgressWindow(void* state) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 112;
  constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT outer{0, 0, kWidth, kHeight};
  ::AdjustWindowRectEx(&outer, style, FALSE, 0);
  RECT main{};
  ::GetWindowRect(window_, &main);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const std::wstring title = varnolt::WideFromUtf8(controller_.programTitle());
  // Centred on the main window: if that spans 100 to 500 and this one is 330 wide, the left edge
  // is 100 + (400 - 330) / 2 = 135.
  HWND window =
      ::CreateWindowExW(WS_EX_DLGMODALFRAME, kProgressClassName, title.c_str(),
                        style, main.left + (main.right - main.left - width) / 2,
                        main.top + (main.bottom - main.top - height) / 2, width,
                        height, window_, nullptr, instance_, state);
  auto make = [&](const wchar_t* kind, const wchar_t* caption, DWORD more,
                  int id, int left, int top, int w, int h) {
    HWND control = ::CreateWindowExW(
        0, kind, caption, WS_CHILD | WS_VISIBLE | more, left, top, w, h, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
  };
  make(L"STATIC", L"", SS_LEFT | SS_PATHELLIPSIS, kProgressInput, 12, 10, 296,
       16);
  // The range of 0 to 1000 matches the permille that draw() sends, so 250 fills a quarter of the
  // bar.
  HWND bar = make(PROGRESS_CLASSW, L"", 0, kProgressBar, 12, 32, 296, 16);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
  make(L"STATIC", L"", SS_LEFT, kProgressRecords, 12, 56, 200, 16);
  // The button's right edge, 233 + 75 = 308, lines up with that of the bar, 12 + 296 = 308,
  // leaving 12 pixels of the 320.
  make(L"BUTTON", varnolt::WideFromUtf8(varnolt::msg::kStopCaption).c_str(),
       WS_TABSTOP | BS_PUSHBUTTON, kStop, 233, 78, 75, 25);
  // Stored before the window is shown, so that draw() and pump() already find it when showing and
  // focusing send messages.
  static_cast<ProgressWindow*>(state)->window = window;
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetFocus(::GetDlgItem(window, kStop));
  return window;
}

void TVarnoltF::dropFiles(WPARAM dropped) {
  auto* drop = reinterpret_cast<HDROP>(dropped);
  // The index 0xFFFFFFFF asks for the number of files, not for a name.
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::wstring> files;
  for (UINT i = 0; i < count; ++i) {
    // With no buffer the call returns the length without the NUL. The second call is given one
    // more, and the NUL it writes falls on the string's own terminator.
    std::wstring file(::DragQueryFileW(drop, i, nullptr, 0), L'\0');
    ::DragQueryFileW(drop, i, file.data(), static_cast<UINT>(file.size()) + 1);
    files.push_back(std::move(file));
  }
  // The drop point is in the window's client coordinates, so the output field's screen rectangle
  // is mapped to them before the two are compared. Names and point are read before DragFinish,
  // which frees the handle.
  POINT at{};
  ::DragQueryPoint(drop, &at);
  ::DragFinish(drop);
  RECT output{};
  ::GetWindowRect(OutName, &output);
  ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&output), 2);
  const auto landed =
      window::Dropped(Utf8Names(files), ::PtInRect(&output, at) != FALSE);
  // No result means the drop changes neither field.
  if (!landed) return;
  ::SetWindowTextW(
      landed->field == window::ControlId::OutName ? OutName : InName,
      varnolt::WideFromUtf8(landed->text).c_str());
}

void TVarnoltF::showMessage(const window::MessageView& message, bool warning) {
  std::wstring body = varnolt::WideFromUtf8(message.text);
  // The detail follows the text after a blank line; an empty one adds nothing, so the box does not
  // end in blank lines.
  if (!message.detail.empty()) {
    body += L"\n\n" + varnolt::WideFromUtf8(message.detail);
  }
  dialogs_->showMessage(window_, varnolt::WideFromUtf8(message.caption), body,
                        warning);
}

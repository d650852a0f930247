#include "VarnoltU.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "RunOutcome.h"
#include "WindowDesign.h"
#include "WindowRun.h"
#include "file_names.h"

namespace {

using design::kClientHeight;
using design::kClientWidth;
using design::kFontPixels;
using design::kLeft;
using design::kTop;

// Control identifiers. 1 and 2 are IDOK and IDCANCEL, which Enter and
// Escape send: no control has them, so those keys start nothing.
enum Id : int {
  kInName = 101,
  kOutName,
  kButton1,
  kButton2,
  kButton3,
  kButton4,
  kXYflg,
};

const wchar_t* const kClassName = L"TVarnoltF";
const wchar_t* const kProgressClassName = L"TVarnoltProgress";

// The progress window's controls. 中止 is IDCANCEL, which Escape sends.
enum ProgressId : int {
  kProgressInput = 201,
  kProgressBar,
  kProgressRecords,
  kStop = IDCANCEL,
};

int CALLBACK FontFound(const LOGFONTW* /*font*/, const TEXTMETRICW* /*metric*/,
                       DWORD /*type*/, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool HasFont(HDC dc, const wchar_t* family) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, family, LF_FACESIZE);
  bool found = false;
  ::EnumFontFamiliesExW(dc, &wanted, FontFound,
                        reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// The design's font where it is installed, otherwise a Japanese font that
// is there (Wine has no MS P Gothic), at the same pixel size.
HFONT WindowFont() {
  HDC dc = ::GetDC(nullptr);
  const wchar_t* family = L"ＭＳ Ｐゴシック";
  if (!HasFont(dc, family)) {
    for (const wchar_t* candidate :
         {L"MS PGothic", L"Noto Sans CJK JP", L"IPAPGothic", L"VL PGothic",
          L"TakaoPGothic"}) {
      if (HasFont(dc, candidate)) {
        family = candidate;
        break;
      }
    }
  }
  ::ReleaseDC(nullptr, dc);
  return ::CreateFontW(-kFontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, family);
}

std::wstring Text(HWND control) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)),
                    L'\0');
  if (!text.empty()) {
    ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()) + 1);
  }
  return text;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(),
                                         static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Shows a file dialog; returns the chosen names (full paths), or nothing
// on cancel. An open dialog with `multiple` takes several files.
std::optional<std::vector<std::wstring>> ChooseFiles(HWND owner, bool save,
                                                     bool multiple,
                                                     std::wstring_view filter,
                                                     const wchar_t* defaultExt,
                                                     const std::wstring& last) {
  std::vector<wchar_t> name(1 << 16, L'\0');
  std::copy_n(last.begin(), std::min(last.size(), name.size() - 1),
              name.begin());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.data();
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  // The Explorer-style dialog appends the chosen filter's extension.
  ofn.lpstrDefExt = defaultExt;
  // The framework's defaults: no read-only box, resizable, Explorer style;
  // no overwrite prompt and no must-exist test.
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
  if (multiple) ofn.Flags |= OFN_ALLOWMULTISELECT;
  const BOOL ok = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
  if (ok == FALSE) return std::nullopt;
  // One file: its full name. Several: the folder, then each name, each
  // ended by a NUL, the list by another.
  std::vector<std::wstring> parts;
  for (const wchar_t* p = name.data(); *p != L'\0';
       p += parts.back().size() + 1) {
    parts.emplace_back(p);
  }
  if (parts.size() <= 1) return parts;
  std::wstring folder = parts.front();
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  std::vector<std::wstring> files;
  for (std::size_t i = 1; i < parts.size(); ++i)
    files.push_back(folder + parts[i]);
  return files;
}

// The input field's text for chosen or dropped files: one name as it is,
// several each in double quotes, as Windows' own dialog shows them.
std::wstring InputFieldTextOf(const std::vector<std::wstring>& files) {
  if (files.size() == 1) return files.front();
  std::wstring text;
  for (const auto& file : files) {
    if (!text.empty()) text += L' ';
    text += L'"' + file + L'"';
  }
  return text;
}

// The progress window of a run that lasts: the input being read, a bar
// over all inputs, the records so far, and 中止 (Escape and the close box
// too). The main window pumps its messages.
struct ProgressWindow {
  BackgroundRun* run = nullptr;
  HWND window = nullptr;
  std::wstring input;
  std::wstring records;
  int permille = -1;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w,
                                    LPARAM l) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ProgressWindow*>(
        ::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && ((message == WM_COMMAND && LOWORD(w) == kStop) ||
                            message == WM_CLOSE)) {
      self->stop();
      return 0;
    }
    if (message == WM_CTLCOLORSTATIC) {
      ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    return ::DefWindowProcW(window, message, w, l);
  }

  void stop() {
    run->stop();
    ::EnableWindow(::GetDlgItem(window, kStop), FALSE);
    ::SetDlgItemTextW(window, kProgressInput, L"中止しています…");
  }

  void refresh() {
    if (::IsWindowEnabled(::GetDlgItem(window, kStop)) == FALSE) return;
    const ProgressView view = ViewOf(run->progress());
    const std::wstring nowInput = varnolt::WideFromUtf8(view.input);
    const std::wstring nowRecords = varnolt::WideFromUtf8(view.records);
    if (nowInput != input) {
      input = nowInput;
      ::SetDlgItemTextW(window, kProgressInput, input.c_str());
    }
    if (nowRecords != records) {
      records = nowRecords;
      ::SetDlgItemTextW(window, kProgressRecords, records.c_str());
    }
    if (view.permille != permille) {
      permille = view.permille;
      ::SendDlgItemMessageW(window, kProgressBar, PBM_SETPOS,
                            static_cast<WPARAM>(permille), 0);
    }
  }
};

}  // namespace

TVarnoltF::TVarnoltF(HINSTANCE instance) : instance_(instance) {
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
  RECT outer{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&outer, style, FALSE, 0);
  window_ = ::CreateWindowExW(0, kClassName, L"街区レベル位置参照情報", style,
                              kLeft, kTop, outer.right - outer.left,
                              outer.bottom - outer.top, nullptr, nullptr,
                              instance_, this);
  font_ = WindowFont();
  createControls();
  // Files dropped from Explorer, on the window or on either field.
  ::DragAcceptFiles(window_, TRUE);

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

TVarnoltF::~TVarnoltF() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

void TVarnoltF::createControls() {
  auto make = [this](const wchar_t* kind, const wchar_t* caption, DWORD style,
                     DWORD exStyle, int id, int left, int top, int width,
                     int height) {
    HWND control = ::CreateWindowExW(
        exStyle, kind, caption, WS_CHILD | WS_VISIBLE | style, left, top, width,
        height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        instance_, nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
  };
  // Created in the tab order; labels take no focus.
  Label1 = make(L"STATIC", L"入力ファイル名（csvファイル）", SS_LEFT, 0, 0, 8,
                8, 148, 12);
  InName = make(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                kInName, 8, 24, 337, 20);
  Label2 = make(L"STATIC", L"出力ファイル名（shapeファイル）", SS_LEFT, 0, 0, 8,
                56, 160, 12);
  OutName = make(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                 kOutName, 8, 72, 337, 20);
  Button1 = make(L"BUTTON", L"参　照", WS_TABSTOP | BS_PUSHBUTTON, 0, kButton1,
                 272, 0, 75, 25);
  Button2 = make(L"BUTTON", L"参　照", WS_TABSTOP | BS_PUSHBUTTON, 0, kButton2,
                 272, 48, 75, 25);
  Button3 = make(L"BUTTON", L"実　行", WS_TABSTOP | BS_PUSHBUTTON, 0, kButton3,
                 368, 16, 75, 25);
  Button4 = make(L"BUTTON", L"終　了", WS_TABSTOP | BS_PUSHBUTTON, 0, kButton4,
                 368, 72, 75, 25);
  cXYflg = make(L"BUTTON", L"ＸＹ座標出力", WS_TABSTOP | BS_AUTOCHECKBOX, 0,
                kXYflg, 8, 104, 97, 17);

  // The design's label sizes fit its own font. With another font the labels
  // grow to their text, up to the buttons beside them, so that every caption
  // stays whole.
  HDC dc = ::GetDC(window_);
  HGDIOBJ previous = ::SelectObject(dc, font_);
  for (HWND label : {Label1, Label2}) {
    const std::wstring caption = Text(label);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, caption.c_str(),
                            static_cast<int>(caption.size()), &size);
    RECT r{};
    ::GetWindowRect(label, &r);
    ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
    const int width = std::clamp(static_cast<int>(size.cx), 0, 272 - 8 - 1);
    ::SetWindowPos(label, nullptr, 0, 0,
                   std::max(static_cast<int>(r.right - r.left), width), 16,
                   SWP_NOMOVE | SWP_NOZORDER);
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
  if (window_ != nullptr && ::IsDialogMessageW(window_, &message) != FALSE) {
    return true;
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
  return true;
}

LRESULT CALLBACK TVarnoltF::Procedure(HWND window, UINT message, WPARAM w,
                                      LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    auto* self = static_cast<TVarnoltF*>(create->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(self));
  }
  auto* self =
      reinterpret_cast<TVarnoltF*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, w, l);
  return self->handle(message, w, l);
}

LRESULT TVarnoltF::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED) {
        switch (LOWORD(w)) {
          case kButton1:
            Button1Click();
            return 0;
          case kButton2:
            Button2Click();
            return 0;
          case kButton3:
            Button3Click();
            return 0;
          case kButton4:
            Button4Click();
            return 0;
          default:
            break;  // IDOK and IDCANCEL (Enter, Escape): nothing
        }
      }
      return 0;
    case WM_DROPFILES:
      dropFiles(w);
      return 0;
    case WM_SETCURSOR:
      if (running_) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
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
      if (running_) {
        closeAsked_ = true;
        if (stopRun_) stopRun_();
        return 0;
      }
      return ::DefWindowProcW(window_, message, w, l);
    case WM_DESTROY:
      window_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window_, message, w, l);
  }
}

void TVarnoltF::Button1Click() {
  // An archive as downloaded converts as the CSV inside it would.
  static constexpr wchar_t kFilter[] =
      L"csv・zip files (*.csv;*.zip)\0*.CSV;*.ZIP\0"
      L"csv files (*.csv)\0*.CSV\0"
      L"zip files (*.zip)\0*.ZIP\0";
  const std::wstring_view filter(kFilter, sizeof kFilter / sizeof *kFilter);
  if (const auto names =
          ChooseFiles(window_, false, true, filter, nullptr, OpenDialog1)) {
    if (names->empty()) return;
    OpenDialog1 = names->front();
    ::SetWindowTextW(InName, InputFieldTextOf(*names).c_str());
  }
}

void TVarnoltF::Button2Click() {
  static constexpr wchar_t kFilter[] =
      L"shp files (*.shp)\0*.SHP\0"
      L"GeoPackage (*.gpkg)\0*.GPKG\0";
  const std::wstring_view filter(kFilter, sizeof kFilter / sizeof *kFilter);
  if (const auto names =
          ChooseFiles(window_, true, false, filter, L"shp", SaveDialog1)) {
    if (names->empty()) return;
    SaveDialog1 = names->front();
    ::SetWindowTextW(OutName, names->front().c_str());
  }
}

void TVarnoltF::Button3Click() {
  const bool XYflg = ::SendMessageW(cXYflg, BM_GETCHECK, 0, 0) == BST_CHECKED;
  const std::wstring output = Text(OutName);
  const std::wstring input = Text(InName);
  // The names go to the conversion in the ANSI code page, never bent to
  // another file's name by best fit.
  for (const std::wstring* name : {&input, &output}) {
    if (!varnolt::FileNameFromWide(*name)) {
      // Appended piece by piece: GCC 12 warns falsely on a chain of +.
      std::string message = "'";
      message += varnolt::Utf8FromWide(*name);
      message +=
          "' はこのシステムのファイル名の文字コードで表せません。"
          "表せる文字だけの名前にしてください";
      showError(ErrorBoxText(message), {});
      return;
    }
  }
  const RunOutcome outcome =
      runWithProgress(InputNames(*varnolt::FileNameFromWide(input)),
                      *varnolt::FileNameFromWide(output), XYflg);
  const bool closeAsked = std::exchange(closeAsked_, false);
  if (outcome.succeeded || (outcome.stopped && closeAsked)) {
    ::DestroyWindow(window_);
    return;
  }
  if (outcome.stopped) return;  // 中止: the window stays as it was
  std::wstring detail;
  if (!outcome.file.empty()) {
    detail = varnolt::WideFromUtf8(varnolt::FileNameForDisplay(outcome.file));
    if (outcome.line > 0) {
      detail += L" (" + std::to_wstring(outcome.line) + L" 行目)";
    }
  }
  // A failure is shown, over the main window, even when it was asked to
  // close meanwhile; then it closes.
  showError(outcome.text, detail);
  if (closeAsked) ::DestroyWindow(window_);
}

void TVarnoltF::Button4Click() { ::DestroyWindow(window_); }

RunOutcome TVarnoltF::runWithProgress(std::vector<std::string> inputs,
                                      std::string output, bool XYflg) {
  BackgroundRun run(std::move(inputs), std::move(output), XYflg);
  // The window stays painted, as its messages are pumped here, but takes
  // no input while the run lasts.
  ::EnableWindow(window_, FALSE);
  running_ = true;
  ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  ProgressWindow progress;
  progress.run = &run;
  stopRun_ = [&] {
    if (progress.window != nullptr) {
      progress.stop();
    } else {
      run.stop();
    }
  };
  bool quit = false;
  WPARAM quitCode = 0;
  while (!run.finished()) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
        continue;
      }
      if (progress.window != nullptr &&
          ::IsDialogMessageW(progress.window, &message) != FALSE) {
        continue;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (progress.window == nullptr && run.showsProgress() && !run.finished()) {
      progress.window = createProgressWindow(&progress);
    }
    if (progress.window != nullptr) progress.refresh();
  }
  // Enabled before the progress window goes, so that the activation passes
  // back to it, not to another program's window.
  running_ = false;
  stopRun_ = nullptr;
  ::EnableWindow(window_, TRUE);
  if (progress.window != nullptr) ::DestroyWindow(progress.window);
  ::SetFocus(InName);
  if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
  return run.outcome();
}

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
  const std::wstring title = varnolt::WideFromUtf8(
      ApplicationTitle(varnolt::Utf8FromWide(ModulePath())));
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
  HWND bar = make(PROGRESS_CLASSW, L"", 0, kProgressBar, 12, 32, 296, 16);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
  make(L"STATIC", L"", SS_LEFT, kProgressRecords, 12, 56, 200, 16);
  make(L"BUTTON", L"中止", WS_TABSTOP | BS_PUSHBUTTON, kStop, 233, 78, 75, 25);
  static_cast<ProgressWindow*>(state)->window = window;
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetFocus(::GetDlgItem(window, kStop));
  return window;
}

void TVarnoltF::dropFiles(WPARAM dropped) {
  auto* drop = reinterpret_cast<HDROP>(dropped);
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::wstring> files;
  for (UINT i = 0; i < count; ++i) {
    std::wstring file(::DragQueryFileW(drop, i, nullptr, 0), L'\0');
    ::DragQueryFileW(drop, i, file.data(), static_cast<UINT>(file.size()) + 1);
    files.push_back(std::move(file));
  }
  POINT at{};
  ::DragQueryPoint(drop, &at);
  ::DragFinish(drop);
  if (files.empty()) return;
  RECT output{};
  ::GetWindowRect(OutName, &output);
  ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&output), 2);
  if (::PtInRect(&output, at) != FALSE) {
    ::SetWindowTextW(OutName, files.front().c_str());
  } else {
    ::SetWindowTextW(InName, InputFieldTextOf(files).c_str());
  }
}

void TVarnoltF::showError(const std::string& text, const std::wstring& detail) {
  std::wstring body = varnolt::WideFromUtf8(text);
  if (!detail.empty()) body += L"\n\n" + detail;
  const std::wstring title = varnolt::WideFromUtf8(
      ApplicationTitle(varnolt::Utf8FromWide(ModulePath())));
  ::MessageBoxW(window_, body.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

#include "VarnoltU.h"

#include <commdlg.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "RunOutcome.h"
#include "WindowDesign.h"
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

// Shows a file dialog; returns the chosen name, or nothing on cancel.
std::optional<std::wstring> ChooseFile(HWND owner, bool save,
                                       std::wstring_view filter,
                                       const wchar_t* defaultExt,
                                       const std::wstring& last) {
  std::array<wchar_t, 32768> name{};
  std::copy_n(last.begin(), std::min(last.size(), name.size() - 1),
              name.begin());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.data();
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrDefExt = defaultExt;
  // The framework's defaults: no read-only box, resizable, Explorer style;
  // no overwrite prompt and no must-exist test.
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
  const BOOL ok = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
  if (ok == FALSE) return std::nullopt;
  return std::wstring(name.data());
}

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
    case WM_CTLCOLORSTATIC:
      // Labels and the check box on the window's button-face colour.
      ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(face_);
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
  if (const auto name =
          ChooseFile(window_, false, filter, nullptr, OpenDialog1)) {
    OpenDialog1 = *name;
    ::SetWindowTextW(InName, name->c_str());
  }
}

void TVarnoltF::Button2Click() {
  static constexpr wchar_t kFilter[] = L"shp files (*.shp)\0*.SHP\0";
  const std::wstring_view filter(kFilter, sizeof kFilter / sizeof *kFilter);
  if (const auto name =
          ChooseFile(window_, true, filter, L"shp", SaveDialog1)) {
    SaveDialog1 = *name;
    ::SetWindowTextW(OutName, name->c_str());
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
  // The run is synchronous; the cursor says so while it lasts.
  HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  const RunOutcome outcome =
      RunConversion(*varnolt::FileNameFromWide(input),
                    *varnolt::FileNameFromWide(output), XYflg);
  ::SetCursor(previous);
  if (outcome.succeeded) {
    ::DestroyWindow(window_);
    return;
  }
  std::wstring detail;
  if (!outcome.file.empty()) {
    detail = varnolt::WideFromUtf8(varnolt::FileNameForDisplay(outcome.file));
    if (outcome.line > 0) {
      detail += L" (" + std::to_wstring(outcome.line) + L" 行目)";
    }
  }
  showError(outcome.text, detail);
}

void TVarnoltF::Button4Click() { ::DestroyWindow(window_); }

void TVarnoltF::showError(const std::string& text, const std::wstring& detail) {
  std::wstring body = varnolt::WideFromUtf8(text);
  if (!detail.empty()) body += L"\n\n" + detail;
  const std::wstring title = varnolt::WideFromUtf8(
      ApplicationTitle(varnolt::Utf8FromWide(ModulePath())));
  ::MessageBoxW(window_, body.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

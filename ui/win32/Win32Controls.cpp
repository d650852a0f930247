#include "Win32Controls.h"

#include <string_view>

#include "WindowController.h"
#include "WindowDesign.h"
#include "file_names.h"

namespace {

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

}  // namespace

HFONT WindowFont() {
  HDC dc = ::GetDC(nullptr);
  const std::wstring family = varnolt::WideFromUtf8(window::FontFamily(
      [dc](std::string_view candidate) {
        return HasFont(dc, varnolt::WideFromUtf8(candidate).c_str());
      },
      window::FontCandidates().front()));
  ::ReleaseDC(nullptr, dc);
  return ::CreateFontW(-design::kFontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                       FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, family.c_str());
}

std::wstring Text(HWND control) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)),
                    L'\0');
  if (!text.empty()) {
    ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()) + 1);
  }
  return text;
}

void DispatchWithTab(HWND window, MSG& message) {
  if (window != nullptr && ::IsDialogMessageW(window, &message) != FALSE) {
    return;
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

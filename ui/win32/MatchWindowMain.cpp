// The matching window's program: the window and the message loop. A file
// named on the command line (as Explorer's "open with" gives it) is the
// list.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include "MatchWindowWin32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/,
                    PWSTR /*commandLine*/, int show) {
  // The folder dialog is a shell object.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = 1;
  {
    TMatchF window(instance);
    if (window.handle() != nullptr) {
      int count = 0;
      wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
      if (arguments != nullptr && count > 1) window.setList(arguments[1]);
      if (arguments != nullptr) ::LocalFree(arguments);
      window.show(show);
      MSG message{};
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        window.dispatch(message);
      }
      result = static_cast<int>(message.wParam);
    }
  }
  ::CoUninitialize();
  return result;
}

// The program entry: the main window and the message loop. Command-line
// arguments are not used.
#include <windows.h>

#include "VarnoltU.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/,
                    PWSTR /*commandLine*/, int show) {
  TVarnoltF VarnoltF(instance);
  if (VarnoltF.handle() == nullptr) return 1;
  VarnoltF.show(show);
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    VarnoltF.dispatch(message);
  }
  return static_cast<int>(message.wParam);
}

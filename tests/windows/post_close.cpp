// A test helper for the Windows window: asks a window of the running
// varnolt.exe to close, as the taskbar's 「ウィンドウを閉じる」 or the task
// manager's 「タスクの終了」 asks, with a posted WM_CLOSE.
//
//   post-close.exe main|progress
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const bool main = std::wcscmp(argv[1], L"main") == 0;
  HWND window =
      ::FindWindowW(main ? L"TVarnoltF" : L"TVarnoltProgress", nullptr);
  if (window == nullptr) return 1;
  return ::PostMessageW(window, WM_CLOSE, 0, 0) != 0 ? 0 : 1;
}

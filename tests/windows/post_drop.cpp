// A test helper for the Windows window: drops files on it as Explorer
// would, with a WM_DROPFILES whose DROPFILES block is written into the
// window's own process, then prints the two name fields.
//
//   post-drop.exe X Y FILE...   (X, Y: the drop point in the window's
//                                client area)
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring FieldText(HWND window, int id) {
  HWND field = ::GetDlgItem(window, id);
  const auto length = ::SendMessageW(field, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  ::SendMessageW(field, WM_GETTEXT, text.size(),
                 reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void PrintUtf8(const std::wstring& text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0,
                                      nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), n, nullptr,
                        nullptr);
  std::printf("%s\n", bytes.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  HWND window = ::FindWindowW(L"TVarnoltF", nullptr);
  if (window == nullptr) return 3;
  // DROPFILES, then the names, each ended by a NUL, and one more NUL.
  std::vector<wchar_t> names;
  for (int i = 3; i < argc; ++i) {
    names.insert(names.end(), argv[i], argv[i] + std::wcslen(argv[i]) + 1);
  }
  names.push_back(L'\0');
  std::vector<char> block(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = reinterpret_cast<DROPFILES*>(block.data());
  drop->pFiles = sizeof(DROPFILES);
  drop->pt.x = std::wcstol(argv[1], nullptr, 10);
  drop->pt.y = std::wcstol(argv[2], nullptr, 10);
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  std::copy(reinterpret_cast<const char*>(names.data()),
            reinterpret_cast<const char*>(names.data() + names.size()),
            block.data() + sizeof(DROPFILES));
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  HANDLE process =
      ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  if (process == nullptr) return 4;
  void* remote = ::VirtualAllocEx(process, nullptr, block.size(),
                                  MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote == nullptr ||
      ::WriteProcessMemory(process, remote, block.data(), block.size(),
                           nullptr) == FALSE) {
    return 5;
  }
  ::PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
  ::Sleep(500);
  PrintUtf8(FieldText(window, 101));  // InName
  PrintUtf8(FieldText(window, 102));  // OutName
  ::CloseHandle(process);
  return 0;
}

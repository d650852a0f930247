#include "console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>
#endif

namespace varnolt::cli {

#ifdef _WIN32

namespace {

std::wstring Widen(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(
      codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                        wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view wide, UINT codePage, bool* lossy) {
  if (wide.empty()) return {};
  const DWORD flags = lossy != nullptr ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL usedDefault = FALSE;
  BOOL* used = lossy != nullptr ? &usedDefault : nullptr;
  const int n = ::WideCharToMultiByte(codePage, flags, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, used);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, flags, wide.data(),
                        static_cast<int>(wide.size()), narrow.data(), n,
                        nullptr, used);
  if (lossy != nullptr) *lossy = usedDefault != FALSE || n == 0;
  return narrow;
}

}  // namespace

std::optional<std::vector<std::string>> Arguments(int /*argc*/, char** /*argv*/,
                                                  std::string& refused) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    const std::wstring_view arg(wide[i]);
    bool lossy = false;
    std::string bytes = Narrow(arg, CP_ACP, &lossy);
    if (lossy && !arg.empty()) {
      refused = Narrow(arg, CP_UTF8, nullptr);
      ::LocalFree(wide);
      return std::nullopt;
    }
    args.push_back(std::move(bytes));
  }
  if (wide != nullptr) ::LocalFree(wide);
  return args;
}

void Write(std::FILE* stream, std::string_view text) {
  std::fflush(stream);
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  const std::wstring wide = Widen(text, CP_UTF8);
  if (::GetConsoleMode(handle, &mode) != 0) {
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                    &written, nullptr);
    return;
  }
  const std::string ansi = Narrow(wide, CP_ACP, nullptr);
  std::fwrite(ansi.data(), 1, ansi.size(), stream);
  std::fflush(stream);
}

#else

std::optional<std::vector<std::string>> Arguments(int argc, char** argv,
                                                  std::string& /*refused*/) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

#endif

}  // namespace varnolt::cli

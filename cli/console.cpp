/*
 * Carries arguments in and text out, with one implementation for Windows and one for other
 * systems, chosen when compiling. On Windows, arguments go from UTF-16 to file-name bytes, and
 * Write picks one of three ways out: plain UTF-8 once WriteUtf8Always has set the shared flag,
 * UTF-16 to a console, or the ANSI code page to a file or pipe. The flag is never cleared, and it
 * has to be set before the first text it should cover.
 */
#include "console.h"

#include "file_names.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>
#endif

#ifndef _WIN32
#include <unistd.h>
#endif

namespace varnolt::cli {

#ifdef _WIN32

std::optional<std::vector<std::string>> Arguments(int /*argc*/, char** /*argv*/,
                                                  std::string& refused) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    const std::wstring_view arg(wide[i]);
    auto bytes = FileNameFromWide(arg);
    if (!bytes) {
      // arg points into the memory LocalFree releases, so the refused text is taken before it.
      refused = Utf8FromWide(arg);
      ::LocalFree(wide);
      return std::nullopt;
    }
    args.push_back(std::move(*bytes));
  }
  if (wide != nullptr) ::LocalFree(wide);
  return args;
}

// GetConsoleMode succeeds only on a console handle, so a redirected stream gives false.
bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(
             reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))),
             &mode) != 0;
}

namespace {
bool gUtf8Always = false;
}  // namespace

void WriteUtf8Always() { gUtf8Always = true; }

void Write(std::FILE* stream, std::string_view text) {
  // WriteConsoleW goes past the stdio buffer, so anything still in it has to go out first to keep
  // the order.
  std::fflush(stream);
  if (gUtf8Always) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    return;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  const std::wstring wide = WideFromUtf8(text);
  if (::GetConsoleMode(handle, &mode) != 0) {
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                    &written, nullptr);
    return;
  }
  // What the code page cannot hold becomes "?", never a look-alike.
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  // The first call only measured: n is the byte count without a closing NUL, as the length was
  // passed in.
  std::string ansi(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                        static_cast<int>(wide.size()), ansi.data(), n, nullptr,
                        nullptr);
  std::fwrite(ansi.data(), 1, ansi.size(), stream);
  std::fflush(stream);
}

#else

std::optional<std::vector<std::string>> Arguments(int argc, char** argv,
                                                  std::string& /*refused*/) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

void WriteUtf8Always() {}  // UTF-8 is what is written here

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Progress lines end in no newline: they must show now.
  if (stream == stderr) std::fflush(stream);
}

#endif

}  // namespace varnolt::cli

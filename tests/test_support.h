// Helpers shared by the tests: temporary folders, file bytes, Shift_JIS.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnolt::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as a byte string.
  std::string file(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// UTF-8 text converted to Shift_JIS (CP932), to write fixtures legibly.
std::string Sjis(std::string_view utf8);

// What varnolt-cli writes to a file or pipe for the UTF-8 text `utf8`:
// the text itself, or on Windows the ANSI code page's bytes (932) with
// CR LF line ends.
std::string Console(std::string_view utf8);

// Lines joined with CR LF after each, as the published files end.
std::string CrLf(std::initializer_list<std::string_view> lines);

// Runs a command of the system's shell (sh, or cmd on Windows); returns its
// exit status, and its stdout and stderr.
struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};
CommandResult RunCommand(const std::string& command);

// A program of this build, named as the tests' system names it: under
// Wine, the Linux path of the build reached through drive Z:.
std::string ProgramPath(std::string_view built);

// Quotes a string for the shell (on Windows: a name in double quotes).
std::string ShellQuote(std::string_view s);

// Sets the environment variable `name` for the commands run after it; an
// empty value removes it.
void SetEnv(const char* name, const std::string& value);

}  // namespace varnolt::test

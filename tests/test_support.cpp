#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace varnolt::test {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           ("varnolt-test-" + std::to_string(random()));
    // create_directory is false when the folder was there already.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Undo read-only modes that a test may have set, then remove.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const {
  // Joined as bytes: a path object would convert a name through a locale.
#ifdef _WIN32
  return path_.string() + "\\" + std::string(name);
#else
  return path_.string() + "/" + std::string(name);
#endif
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

#ifdef _WIN32
std::string Sjis(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
  BOOL lossy = FALSE;
  const int m = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), n,
                                      nullptr, 0, nullptr, &lossy);
  std::string out(static_cast<std::size_t>(m), '\0');
  ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), n, out.data(),
                        m, nullptr, &lossy);
  if (n == 0 || lossy) {
    throw std::runtime_error("not convertible to Shift_JIS: " +
                             std::string(utf8));
  }
  return out;
}
#else
std::string Sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv");
  std::string in(utf8);
  std::string out(in.size() * 2 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size();
  std::size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) {
    iconv_close(cd);
    throw std::runtime_error("not convertible to Shift_JIS: " + in);
  }
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}
#endif

std::string Console(std::string_view utf8) {
#ifdef _WIN32
  // Text-mode output ends its lines with CR LF, as the error list does.
  std::string lines;
  for (const char c : utf8) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return Sjis(lines);
#else
  return std::string(utf8);
#endif
}

std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto line : lines) {
    s += line;
    s += "\r\n";
  }
  return s;
}

namespace {

std::string Slurp(const std::string& path) {
  try {
    return ReadBytes(path);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

#ifdef _WIN32

namespace {

// Whether the program that `command` starts, its first word or its first
// quoted part, is a file that is there.
bool ProgramExists(const std::string& command) {
  std::string program;
  if (!command.empty() && command.front() == '"') {
    program = command.substr(1, command.find('"', 1) - 1);
  } else {
    program = command.substr(0, command.find(' '));
  }
  std::error_code error;
  return std::filesystem::is_regular_file(program, error);
}

}  // namespace

CommandResult RunCommand(const std::string& command) {
  TempDir dir;
  const std::string out = dir.file("stdout");
  const std::string err = dir.file("stderr");
  // cmd takes off the first and the last quote of the whole line.
  const std::string full = "\"" + command + " >" + ShellQuote(out) + " 2>" +
                           ShellQuote(err) + " <NUL\"";
  // Wine now and then fails to start a program that is there: the new
  // process dies before it runs. Then std::system cannot start cmd (it
  // gives -1 and sets errno), or cmd cannot start a program that exists
  // (its 9009, which is also its answer for a program it cannot find).
  // Neither is a status of ours, so that start is said and made again.
  constexpr int kNotStarted = 9009;
  CommandResult r;
  for (int attempt = 1;; ++attempt) {
    errno = 0;
    r.status = std::system(full.c_str());
    const int error = errno;
    r.out = Slurp(out);
    r.err = Slurp(err);
    const bool started = !(r.status == kNotStarted && ProgramExists(command)) &&
                         !(r.status == -1 && error != 0);
    if (started || attempt == 3) return r;
    std::cerr << "could not start " << command << " (status " << r.status
              << ", errno " << error << ": " << r.err
              << "); starting it again\n";
  }
}

std::string ShellQuote(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

std::string ProgramPath(std::string_view built) {
  std::string path(built);
  if (path.empty() || path.front() != '/') return path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

#else

std::string ProgramPath(std::string_view built) { return std::string(built); }

CommandResult RunCommand(const std::string& command) {
  TempDir dir;
  const std::string out = dir.file("stdout");
  const std::string err = dir.file("stderr");
  const std::string full = "(" + command + ") >" + ShellQuote(out) + " 2>" +
                           ShellQuote(err) + " </dev/null";
  const int raw = std::system(full.c_str());
  CommandResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

std::string ShellQuote(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += "'";
  return q;
}

#endif

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
#endif
}

}  // namespace varnolt::test

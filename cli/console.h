// What the command line reads from and writes to its system: the arguments
// as file-name bytes, and UTF-8 text written so that it reads right where
// it lands.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::cli {

// The arguments after the program name, as bytes in the platform's
// file-name encoding. On Windows they are taken from the system's own
// (UTF-16) command line and converted to the ANSI code page without
// Windows' best-fit mapping, which would turn a name it cannot hold ("Ø")
// into another file's name ("O"); such an argument gives nothing, and
// `refused` holds it in UTF-8.
std::optional<std::vector<std::string>> Arguments(int argc, char** argv,
                                                  std::string& refused);

// Whether `stream` is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 `text` to `stream`: on a Windows console as UTF-16, to a
// Windows file or pipe in the ANSI code page (as the tool's other text
// files are), elsewhere as it is. After WriteUtf8Always(), as it is
// everywhere, for a program that reads it and must decode it the same on
// every system.
void Write(std::FILE* stream, std::string_view text);
void WriteUtf8Always();

}  // namespace varnolt::cli

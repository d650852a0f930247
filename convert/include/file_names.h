// File names between the system and the library. The library takes names
// as bytes in the platform's file-name encoding: the ANSI code page (932)
// on Windows, UTF-8 elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

// A file name as UTF-8, for a message. Bytes that do not decode are shown
// as \xNN.
std::string FileNameForDisplay(std::string_view name);

// The last part of a path: the file's own name, without its folders.
std::string_view FileNamePart(std::string_view name);

// A file's own name, without its folders, as UTF-8 for a message: what a
// message names a file by where no path is shown beside it (the window's
// error box, a warning).
std::string DisplayFileName(std::string_view name);

// Why `name` cannot name an output layer, as a message, or nothing when it
// can: its last part must be a name, not empty (a folder such as "sub/",
// or a drive "Z:"), "." or "..".
std::optional<std::string> OutputNameProblem(std::string_view name);

// The output name as a run uses it: dots and spaces at its end dropped, as
// Windows drops them ("tgp.gpkg." is "tgp.gpkg").
std::string TrimmedOutputName(std::string_view name);

// What a person should know about the output name `given` before the run
// writes `layerFile` for it (UTF-8): dots or spaces dropped from its end,
// and a last "extension" that is none of the tool's (".0a" of
// "13101-21.0a", ".2022" of "tokyo.2022") dropped for the layer's own.
std::vector<std::string> OutputNameWarnings(std::string_view given,
                                            std::string_view layerFile);

#ifdef _WIN32
// A name as the system gives it (UTF-16: the wide command line, the text of
// an edit field) in the ANSI code page, or nothing when the code page
// cannot hold it. Windows' best-fit mapping would turn such a name ("Ø")
// into another file's ("O").
std::optional<std::string> FileNameFromWide(std::wstring_view name);

// UTF-8 text as UTF-16, for the system's wide functions, and back.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
#endif

}  // namespace varnolt

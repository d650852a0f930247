// The error list: a text file beside the output that names every input line
// dropped for a latitude or longitude below the threshold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolt {

// Appends "<line>行で経緯度が０です。" (Shift_JIS) and CR LF to `fileName`,
// creating the file when it does not exist. The file is opened and closed
// for this one entry, so entries already written survive a later failure.
// A Ctrl-Z in the file's last 128 bytes ends it: the file is cut at the
// first such byte before the entry is added. Throws IoError.
// `prefix`, when not empty, goes in front of the entry (the input's name
// and a colon, when several inputs share one list).
void AppendErrorEntry(const std::string& fileName, std::int64_t lineNumber,
                      std::string_view prefix = {});

}  // namespace varnolt

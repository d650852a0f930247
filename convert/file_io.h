// Whole reads and writes at an offset, retried after signals and short
// transfers. They return 0 or the errno of the failure, so each caller
// decides which file a person is told about.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnolt {

int WriteAllAt(int fd, const char* data, std::size_t size, std::uint64_t at);

// Reads up to `size` bytes; `got` tells how many came before the end of
// the file.
int ReadAt(int fd, char* data, std::size_t size, std::uint64_t at,
           std::size_t& got);

}  // namespace varnolt

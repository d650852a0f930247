// Fuzz target: reading lines and cutting them into columns, in both layouts.
// The first byte picks the read size, so line ends fall on read boundaries.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors.h"
#include "fuzz_input.h"
#include "read/block_reader.h"
#include "read/input_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t blockSize =
      data[0] % 64 == 0 ? varnolt::BlockFileReader::kDefaultBlockSize
                        : data[0] % 64;
  varnolt::fuzz::MemoryFile file(data + 1, size - 1);
  try {
    varnolt::BlockFileReader reader(file.name(), blockSize);
    varnolt::InputLayout layout =
        varnolt::InputLayout::FromHeader(reader.readLine());
    varnolt::BlockRow row;
    std::size_t bytes = 0;
    while (!reader.atEnd()) {
      const std::string_view line = reader.readLine();
      bytes += line.size();
      if (bytes > size) std::abort();  // lines come from the input only
      layout.cut(line, row);
      // Cutting a row is thirteen cuts.
      static constexpr std::array<std::uint8_t, 13> kInOrder = {
          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
      varnolt::BlockRow original;
      varnolt::CutRow(line, kInOrder, original);
      std::string_view rest = line;
      for (const std::uint8_t column : kInOrder) {
        std::string_view cut;
        varnolt::CutField(rest, cut);
        if (cut != original.columns[column]) std::abort();
      }
    }
  } catch (const varnolt::ConvertError&) {
  }
  return 0;
}

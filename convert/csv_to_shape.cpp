#include "csv_to_shape.h"

#include <string_view>

#include "block_reader.h"
#include "error_list.h"
#include "errors.h"
#include "input_layout.h"
#include "number_parse.h"
#include "point_layer.h"
#include "staged_output.h"
#include "text_encoding.h"
#include "zone_tracker.h"

namespace varnolt {

namespace {

// Held in extended precision; a value strictly below it is rejected.
constexpr long double kThreshold = 1.0E-6L;

// A message quotes at most this much of a column: a hostile file can hold a
// "coordinate" of many megabytes, which no one reads in an error box.
constexpr std::size_t kQuotedBytes = 200;

std::string QuoteForDisplay(std::string_view text, TextEncoding encoding) {
  if (text.size() <= kQuotedBytes) return DecodeForDisplay(text, encoding);
  return DecodeForDisplay(FitToWidth(text, kQuotedBytes, encoding), encoding) +
         "…";
}

}  // namespace

RunSummary CsvToShape(const std::string& inputName,
                      const std::string& outputName, bool XYflg,
                      const RunOptions& options) {
  BlockFileReader reader(inputName);
  StagedOutput output(outputName, reader.fileId());
  const std::string errorListName = output.sideFile(".err");

  // The header names the layout and tells the encoding; it is no record.
  InputLayout layout = InputLayout::FromHeader(reader.readLine());
  const TextEncoding encoding = layout.encoding();

  PointLayer layer(output,
                   LayerOptions{encoding, layout.hasKoaza(), options.limits});

  RunSummary summary;
  std::int64_t lineNumber = 1;
  int written = 0;
  BlockRow row;
  ZoneTracker zones;
  auto number = [&](std::size_t column) {
    const std::string_view text = row.column(column);
    const auto value = ParseNumber(text);
    if (!value) {
      throw NumberFormatError(std::string(text),
                              QuoteForDisplay(text, encoding), inputName,
                              lineNumber);
    }
    return *value;
  };

  while (!reader.atEnd()) {
    ++lineNumber;
    layout.cut(reader.readLine(), row);
    row.mayHoldNul = reader.lineHasNul();
    long double x = 0;
    long double y = 0;
    if (XYflg) {
      x = number(7);  // the column stored as `y` is the easting
      y = number(6);
    } else {
      x = number(9);
      y = number(8);
      if (x < kThreshold || y < kThreshold) {
        AppendErrorEntry(errorListName, lineNumber);
        ++summary.rejected;
        continue;
      }
    }
    layer.writePoint(static_cast<double>(x), static_cast<double>(y), written,
                     row);
    if (XYflg) zones.add(row.column(5));
    ++written;
  }
  layer.close();

  output.writeSmallFile(".cpg",
                        encoding == TextEncoding::ShiftJis ? "932" : "UTF-8");
  if (XYflg) {
    summary.zonesMixed = zones.mixed();
    summary.prjEpsg = ZoneEpsg(options.datum, zones.zone());
  } else {
    summary.prjEpsg = GeographicEpsg(options.datum);
  }
  if (const auto wkt = PrjText(summary.prjEpsg)) {
    output.writeSmallFile(".prj", *wkt);
  } else {
    summary.prjEpsg = 0;
    output.discard(".prj");  // an earlier layer's system is not this one's
  }
  output.commit();

  summary.records = written;
  if (summary.rejected > 0) summary.errorListName = errorListName;
  return summary;
}

}  // namespace varnolt

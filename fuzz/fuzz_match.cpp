// Fuzz target: a list of addresses, any bytes, read as CSV and each field
// matched against a small gazetteer. Nothing may crash, a CSV record's
// text must come from the input, a result's city, town and block must be
// the gazetteer's own, and a point comes with a town.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "address_csv.h"
#include "address_text.h"
#include "gazetteer.h"

namespace {

const varnolt::match::Gazetteer& Places() {
  static const auto* places = [] {
    auto* g = new varnolt::match::Gazetteer();
    g->addTown("東京都", "千代田区", "霞が関一丁目", "131010001001", 35.6,
               139.7);
    g->addTown("北海道", "札幌市中央区", "北一条西二丁目", "011010001002", 43.0,
               141.3);
    g->addTown("北海道", "札幌市北区", "北十三条西二丁目", "011020013002", 43.1,
               141.3);
    g->addTown("京都府", "京都市中京区", "米屋町", "261040001000", 35.0, 135.7);
    g->addBlock("東京都", "千代田区", "霞が関一丁目", "", "1", 35.61, 139.71);
    g->addBlock("福島県", "福島市", "飯野町字東", "字東", "12", 37.6, 140.5);
    g->finish();
    return g;
  }();
  return *places;
}

bool Known(std::string_view name) {
  static const std::string_view kNames[] = {"",
                                            "東京都",
                                            "北海道",
                                            "京都府",
                                            "福島県",
                                            "千代田区",
                                            "札幌市中央区",
                                            "札幌市北区",
                                            "京都市中京区",
                                            "福島市",
                                            "霞が関一丁目",
                                            "北一条西二丁目",
                                            "北十三条西二丁目",
                                            "米屋町",
                                            "飯野町字東",
                                            "1",
                                            "12"};
  for (const auto known : kNames) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto csv = varnolt::match::ParseCsv(bytes);
  for (const auto& record : csv.records) {
    if (record.raw.size() > size) std::abort();
    for (const auto& field : record.fields) {
      (void)varnolt::match::ComparableText(field);
      const auto r = Places().match(field);
      // A prefecture may be any of the country's; the rest are the
      // gazetteer's.
      if (!Known(r.city) || !Known(r.town) || !Known(r.block)) {
        std::abort();
      }
      if ((r.lat.has_value()) != (r.level >= varnolt::match::Level::Town)) {
        std::abort();
      }
    }
  }
  (void)varnolt::match::ComparableText(bytes);
  (void)Places().match(bytes);
  return 0;
}

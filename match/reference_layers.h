// The reference layers a list of addresses is matched against: layers that
// the converter wrote, of the block level, the town level or both, or of
// the Address Base Registry's towns, blocks, houses and parcels, as a
// GeoPackage or a shapefile.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gazetteer.h"

namespace varnolt::match {

struct ReferenceLoad {
  std::int64_t towns = 0;   // records of the town level
  std::int64_t blocks = 0;  // records of the block level (or parcels)
  std::int64_t houses = 0;  // houses, and parcels with a branch number
  // The EPSG code of the reference's latitude and longitude (4612 or
  // 6668), 0 when the layer does not say.
  int geographicEpsg = 0;
};

// Reads the layer `name` (the platform's bytes; a shapefile by its .shp or
// .dbf, or a GeoPackage) into `gazetteer`. Its latitude and longitude are
// the fields ido and keido, whatever system its points are drawn in.
// `stopRequested` is asked every few thousand records: true ends the load
// with RunStoppedError. Throws ConvertError naming the file, IoError.
ReferenceLoad LoadReference(const std::string& name, Gazetteer& gazetteer,
                            const std::function<bool()>& stopRequested = {});

// Whether `name` is a layer (a GeoPackage, a shapefile by its .shp or .dbf)
// rather than files as they are downloaded.
bool IsReferenceLayer(const std::string& name);

// Reads the files `names` as they are downloaded (the archives of either
// level, the Address Base Registry's position files with their masters,
// as ZIP archives, packages of archives, folders or CSV files) into
// `gazetteer`, all in one reading, with the same recognition, joins and
// refusals as a conversion of them, and nothing written but into a
// temporary folder of its own. What a conversion would warn of goes into
// `warnings`. Throws what a conversion throws; RunStoppedError.
ReferenceLoad LoadDownloads(const std::vector<std::string>& names,
                            Gazetteer& gazetteer,
                            const std::function<bool()>& stopRequested,
                            std::vector<std::string>& warnings);

}  // namespace varnolt::match

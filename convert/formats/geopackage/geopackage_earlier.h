// An earlier GeoPackage at the output's name: what a dead program left
// beside it, whether another program has it open, and whether it holds a
// table of the user's that replacing it would lose.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "schema/data_set.h"

namespace varnolt {

// Readies an earlier GeoPackage `name` (a final name of the output) to be
// replaced, so that the new file never meets the old one's journal or WAL,
// which SQLite would otherwise apply to it. SQLite's own locks tell a
// program that has the file open, which stops the run with nothing
// changed, from one that died: what that left (a journal, a WAL and its
// index) is rolled back or written into the old file, as any opener of it
// would, and is gone afterwards. Leftovers without their file are removed.
// Throws FileInUseError or IoError.
void SettleEarlierGeoPackage(const std::string& name);

// Tells early whether an earlier GeoPackage `name` is open in another
// program (FileInUseError), changing no byte of it or of what lies beside
// it, so that a run that fails later leaves it exactly as it was. What a
// dead writer left waits for SettleEarlierGeoPackage at the commit; where
// that is a journal, this cannot look without rolling it back, and leaves
// the question to the commit too.
//
// It also refuses a file that holds a table, or a view, that no run into
// this output writes (ForeignTableError): the user's own layer, kept there
// by QGIS or ogr2ogr, would go with the file. `ownTables` are the names of
// the tables a run into this output writes (OwnTableNames); SQLite's, the
// GeoPackage's and the spatial indexes are the file's own.
void CheckEarlierGeoPackage(const std::string& name,
                            std::span<const std::string> ownTables);

// The feature tables a run into the output whose base name (UTF-8) is
// `baseName` may write: for one level, and for each of the levels of
// `registry`'s data sets.
std::vector<std::string> OwnTableNames(const std::string& baseName,
                                       const DataSetRegistry& registry);

}  // namespace varnolt

// Every text the programs show a person, in one place, so that they can be
// read side by side and keep one voice: what happened, where (the file, the
// line, the column), and what to do, in the plain polite style of Japanese
// GIS software (「〜できません」「〜してください」).
//
// One word for each thing: シェープファイル, ZIP ファイル, ポイント,
// フィールド for the output's, 列 for the CSV's; Windows' own レイヤー and
// フォルダー. The QGIS plugin keeps its texts in its own messages module, in
// QGIS's words (レイヤ, フォルダ, プロバイダ, プロセシング). The window's
// fixed labels stay in its design table (ui/WindowController.cpp).
//
// All texts are UTF-8, except the error list's entry, which is Shift_JIS
// bytes as the list has always held them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::msg {

// ---------------------------------------------------------------------------
// The error list (.err): the entry after a rejected line's number,
// "行で経緯度が０です。" in Shift_JIS.
inline constexpr std::string_view kZeroCoordinatesEntry =
    "\x8d\x73\x82\xc5\x8c\x6f\x88\xdc\x93\x78\x82\xaa\x82\x4f\x82\xc5\x82\xb7"
    "\x81\x42";
// "行で座標がありません。": a row whose coordinates are empty.
inline constexpr std::string_view kNoCoordinatesEntry =
    "\x8d\x73\x82\xc5\x8d\xc0\x95\x57\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9"
    "\x82\xf1\x81\x42";
// "行でコードがマスターにありません。": a row whose key its master lacks.
inline constexpr std::string_view kKeyMissingEntry =
    "\x8d\x73\x82\xc5\x83\x52\x81\x5b\x83\x68\x82\xaa\x83\x7d\x83\x58\x83\x5e"
    "\x81\x5b\x82\xc9\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";

// ---------------------------------------------------------------------------
// Reading and writing files. The table's codes: 2, 3, 4, 5, 100, 101, 106
// are the classic run-time library's; the others are this program's own
// (see IoError). A code the table has no entry for reads "I/O エラー (%d)".
std::string IoTable(int code);
// What to do after a message of the table that says only what happened;
// empty for those that say it themselves.
std::string IoAdvice(int code);
// `text` followed by `advice`, when there is one.
std::string WithAdvice(std::string_view text, std::string_view advice);
// A system error without an entry of its own, shown by its number.
std::string IoNumber(int systemError);
// `text` followed by the system's words in brackets, when there are any.
std::string WithSystemText(std::string_view text, std::string_view system);
std::string OutOfMemory();
// No thread could be made: a process limit, or no memory for its stack.
std::string NoThread();

// ---------------------------------------------------------------------------
// The input's content.
std::string NotANumber(std::string_view columnText, std::string_view hint);
// The hint after NotANumber for a file whose header names its columns.
std::string NotANumberColumn(std::string_view header);
// The header names no known layout: the headers that are read (each
// KnownHeader(...), joined by kListSeparator), and whether the file was
// read as the original block layout for want of one.
std::string KnownHeadersHint(std::string_view headers, bool readAsOriginal);
// A level's header: its first column names, quoted, and its column counts
// (each count and a space, joined by kOr).
std::string KnownHeader(std::string_view level, std::string_view firstColumns,
                        std::string_view columnCounts);
// What is wrong with an archive whose archives hold archives too deep.
std::string ArchivesTooDeep(std::string_view depth);
// A run given master files alone, `first` of them.
std::string OnlyMasters(std::string_view first, std::string_view dataSet);
// The Address Base Registry's files, in the list of known headers.
std::string RegistryHeaders();
std::string QuotedColumn(std::string_view name);
inline constexpr std::string_view kListSeparator = "、";
inline constexpr std::string_view kOr = "か ";
std::string LineTooLong(std::size_t maxKilobytes);

// ---------------------------------------------------------------------------
// The inputs.
std::string InputNameEmpty();
std::string EmptyFolder(std::string_view folder);
std::string InputRepeated(std::string_view name);  // a warning
// An input that another file took the place of while the run was on.
std::string InputReplaced();
// Warnings of what an input held.
std::string InputHoldsNoLines(std::string_view name);
std::string SameContent(std::string_view name, std::string_view earlier);
// Inputs of one name (`name`), of a data set whose files are named after
// what they hold: `read` is read, each of `passed` passed over.
std::string SameNameTwice(std::string_view name, std::string_view read,
                          std::string_view passed);
// `where` from InputLine.
std::string ShortRows(std::string_view where, std::int64_t count);
std::string TextsReplaced(std::string_view where, std::string_view field,
                          std::string_view text, std::int64_t count);
std::string MixedEncodings(std::string_view first, std::string_view second);
std::string MixedLevels(std::string_view first, std::string_view firstLevel,
                        std::string_view second, std::string_view secondLevel);
std::string NoPlaneCoordinates(std::string_view file, std::string_view level);
// A file that needs a master file, given without it. `download`: how the
// master is named where it is downloaded.
std::string MasterMissing(std::string_view file, std::string_view dataSet,
                          std::string_view master, std::string_view download);
// A master file (`masterFile`, of `master`) none of whose keys any row of
// the points (`file`, of `dataSet`) holds: another place's.
std::string MasterOfAnotherPlace(std::string_view masterFile,
                                 std::string_view master, std::string_view file,
                                 std::string_view dataSet,
                                 std::string_view download);
// A header that names no data set the run reads.
std::string UnknownHeader(std::string_view file, std::string_view known);
std::string UnrepresentableName(std::string_view name);

// ZIP files. `name` is the archive's.
std::string ArchiveWithoutCsv(std::string_view name);
std::string ArchiveEncrypted();
std::string ArchiveCompression(std::string_view method);
std::string NotAnArchive(std::string_view name);
std::string ArchiveDamaged(std::string_view how);
// How an archive is damaged, for ArchiveDamaged.
inline constexpr std::string_view kZipCrc = "CRC が一致しません";
inline constexpr std::string_view kZipInconsistent =
    "中央ディレクトリとローカルヘッダーが一致しません";
inline constexpr std::string_view kZipCutShort = "データが途中で切れています";
inline constexpr std::string_view kZipBadData = "圧縮データが壊れています";
inline constexpr std::string_view kZipTwoOfOneName =
    "同じ名前のファイルが二つ入っています";
inline constexpr std::string_view kZipMultiDisk =
    "複数に分割された ZIP ファイルです。一つにまとめてください";
inline constexpr std::string_view kZipMemberSize =
    "ファイルの大きさがヘッダーと一致しません";
// A compression method without a name of its own.
std::string CompressionMethod(int method);

// ---------------------------------------------------------------------------
// The output's name and place.
std::string OutputNameEmpty();
std::string OutputNameWithoutFile(std::string_view name);
std::string OutputNameWithoutStem(std::string_view name);
std::string OutputNameTrimmed(std::string_view tail,
                              std::string_view layer);  // a warning
std::string OutputExtensionDropped(std::string_view extension,
                                   std::string_view layer);  // a warning
std::string OutputFolderMissing(std::string_view folder);
std::string OutputFolderReadOnly(std::string_view folder);
std::string OutputNotAFile(std::string_view file, bool folder);
std::string OutputIsInput(std::string_view file);

// ---------------------------------------------------------------------------
// Writing and replacing the layer.
std::string LayerLimit(std::string_view file, std::uint64_t limitBytes);
std::string FileInUse(std::string_view file);
std::string OutputBusy(std::string_view file);
std::string ForeignTable(std::string_view file, std::string_view table);
// A header that nearly names a data set: how it differs, each part made by
// one of the three below and joined with kListSeparator.
std::string HeaderMismatch(std::string_view dataSet,
                           std::string_view differences);
std::string HeaderColumnMissing(std::string_view column);
std::string HeaderColumnRepeated(std::string_view column);
std::string HeaderColumnExtra(std::string_view column,
                              std::string_view dataSet);
std::string HeaderColumnMisspelt(std::string_view written,
                                 std::string_view meant);
std::string LockLost(std::string_view lockFile, std::string_view layerFile);
std::string StagedFileRemoved(std::string_view temporaryFile);
// `where` is the failed file's name and a colon, or empty.
// `earlierFiles`: where the earlier layer waits, when not at its names.
std::string CommitPending(std::string_view layerFile, std::string_view where,
                          std::string_view cause,
                          const std::vector<std::string>& earlierFiles);
std::string CommitUndone(std::string_view layerFile, std::string_view where,
                         std::string_view cause);
std::string RunStopped();

// The GeoPackage being written read back as other than what was written.
std::string OwnFileUnreadable();
// What SQLite's result codes mean to the person whose GeoPackage it is.
inline constexpr std::string_view kSqliteFull = "ディスクがいっぱいです";
inline constexpr std::string_view kSqliteIo =
    "ファイルの読み書きに失敗しました";
inline constexpr std::string_view kSqliteCantOpen = "ファイルを開けません";
inline constexpr std::string_view kSqliteDenied =
    "ファイルへのアクセスが拒否されました";
inline constexpr std::string_view kSqliteBusy =
    "ファイルは別のプログラムが使用中です";
inline constexpr std::string_view kSqliteCorrupt =
    "GeoPackage ファイルが壊れています";
inline constexpr std::string_view kSqliteTooBig = "データが大きすぎます";
inline constexpr std::string_view kSqliteOther =
    "GeoPackage の書き込みに失敗しました";

// A GeoPackage table's description: where its rows came from.
// The sources are joined by kListSeparator.
std::string TableSources(std::string_view sources);

// ---------------------------------------------------------------------------
// Warnings after a run that succeeded.
inline constexpr std::string_view kWarning = "警告: ";
// What was left undeclared, for the zone warnings: a shapefile's and a
// GeoPackage's.
inline constexpr std::string_view kPrjLeftOut = ".prj を書き込みませんでした";
inline constexpr std::string_view kSrsLeftUndefined =
    "レイヤーの座標系を未定義 (srs_id -1) としました";
// `where`: InputLine(...) of the line that brought the second zone.
std::string ZonesMixed(int before, int zone, std::string_view where,
                       std::string_view undeclared);
// A zone that is none of 1 to 19, or empty (`text` empty).
// The coordinate systems that rows name in a column of their own (EPSG
// codes), the same way.
std::string SystemsMixed(int before, int epsg, std::string_view where,
                         std::string_view undeclared);
std::string SystemInvalid(std::string_view where, std::string_view text,
                          std::string_view undeclared);
// Rows whose key a master file does not hold: kept with empty names, or
// (`dropped`) left out and listed.
std::string KeysMissing(std::string_view master, std::string_view where,
                        std::int64_t count, bool dropped);
std::string ZoneInvalid(std::string_view where, std::string_view text,
                        std::string_view undeclared);
// Points further than `km` from their town's point: how many, and the
// first of them.
std::string FarFromTown(std::int64_t count, std::string_view where, double km);

// A table (`table`; empty for a shapefile's one) whose rows name both
// JGD2000 and JGD2011, declared in `declared`, the system more of them
// name; their coordinates are kept as they stand.
std::string SystemsOfRows(std::string_view table, std::int64_t jgd2000,
                          std::int64_t jgd2011, int declared);
// A row whose system column (`column`) names a system that is neither
// JGD2000's nor JGD2011's latitude and longitude; `where`: InputLine(...).
std::string SystemNotJgd(std::string_view where, std::string_view column,
                         std::string_view text);

// The error-list entry (UTF-8, written in Shift_JIS) for a row whose
// coordinate system column names none.
std::string SystemUnreadableEntry(std::string_view text);

// ---------------------------------------------------------------------------
// Counts, places and summaries.
std::string InputLine(std::string_view input, std::int64_t line);
// The window's error box detail: the file, and its line where there is one.
std::string FileAndLine(std::string_view file, std::int64_t line);
// "12,345 件" with the digits as given.
std::string Records(std::string_view count);
std::string TableRecords(std::string_view table, std::string_view level,
                         std::int64_t records);
// The command line's last line: `written` is Records(...) or the tables'.
std::string Written(std::string_view written, std::string_view table,
                    std::int64_t rejected, std::string_view errorList,
                    std::int64_t blankLines = 0);

// ---------------------------------------------------------------------------
// The window's progress window.
inline constexpr std::string_view kStopCaption = "中止";
inline constexpr std::string_view kStoppingText = "中止しています…";

// ---------------------------------------------------------------------------
// Address matching (varnolt-match).
std::string ReferenceMissing(const std::string& file);
std::string ReferenceUnreadable(const std::string& file);
std::string ReferenceIsView(const std::string& file, const std::string& table);
std::string ReferenceHasNoLevel(const std::string& file);
std::string ReferenceKindUnknown(const std::string& file);
std::string ReferencesDisagree(const std::string& file);
std::string NoReference();
std::string InputEmpty(const std::string& file);
std::string InputNotCsv(const std::string& file);
std::string InputShrank(const std::string& file);
std::string ReferenceRowsDropped(std::int64_t rows);
// From points to addresses.
std::string PointColumnsMissing(const std::string& file,
                                const std::string& columns);
std::string PointColumnsNotFound(const std::string& file,
                                 const std::string& column,
                                 const std::string& columns);
std::string MaxDistanceInvalid(const std::string& given);
std::string InputCrsInvalid(const std::string& given);
// A GeoPackage given as the points of a search from points.
std::string PointLayerUnreadable(const std::string& file);
std::string PointLayerNotFound(const std::string& file,
                               const std::string& layer);
std::string PointLayerSystemUnknown(const std::string& file, int epsg);
std::string ReverseOptionAlone();
// `kind`: 0 empty, 1 not a number, 2 latitude and longitude swapped, 3
// outside Japan.
std::string PointProblem(int kind, std::int64_t rows, std::int64_t firstLine);
// The converter's window, given a list of addresses.
std::string LooksLikeAddressList(const std::string& shownName);
// Workbooks (.xlsx) as lists.
inline constexpr std::string_view kWorkbookPartNotXml =
    "ブックの部品が XML として読めません";
std::string WorkbookProtected(const std::string& file);
std::string WorkbookOldFormat(const std::string& file);
std::string WorkbookNotOne(const std::string& file);
std::string WorkbookBinary(const std::string& file);
std::string WorkbookOpenDocument(const std::string& file);
std::string WorkbookNoSheet(const std::string& file);
std::string SheetNotFound(const std::string& file, const std::string& sheet,
                          const std::string& sheets);
std::string AddressColumnMissing(const std::string& file,
                                 const std::string& columns);
std::string AddressColumnNotFound(const std::string& file,
                                  const std::string& column,
                                  const std::string& columns);
std::string OutputKindUnknown(const std::string& file);
std::string QuoteNotClosed(const std::string& file, std::int64_t line);
std::string EncodingBroken(const std::string& file, std::string_view encoding,
                           std::int64_t line, std::int64_t lines);
std::string HeaderUndecodable(const std::string& file,
                              std::string_view encoding);
std::string RowsShort(std::int64_t rows, std::int64_t firstLine);
std::string RowsLong(std::int64_t rows, std::int64_t firstLine, bool kept);
std::string ColumnsRenamed(const std::string& renamed);
std::string TooManyColumns(std::string_view format, std::size_t columns,
                           std::size_t added, std::size_t most);
std::string TooManyRows(std::string_view format, std::int64_t rows,
                        std::int64_t most);

// What a run placed, by level, and where the rows a shapefile could not
// hold were listed.
std::string Placed(std::int64_t rows, std::string_view column, bool houses,
                   std::span<const std::int64_t, 6> byLevel,
                   std::span<const std::int64_t, 3> undecided,
                   std::int64_t unplaced, std::string_view errorList);
// The summary of a search from points.
std::string Named(std::int64_t rows, std::string_view columns,
                  std::span<const std::int64_t, 6> byLevel, double maxMetres);

// The error list's entry of a row a shapefile cannot hold (Shift_JIS is
// made of it where the list is written).
inline constexpr std::string_view kUnplacedEntry =
    "行の住所は位置が決まらず、シェープファイルに書けません。";

// ---------------------------------------------------------------------------
// The command lines' own: their usage and what they say of options they
// cannot take.

// The text of --help. `kinds`: the files it reads, as a person names them
// ("街区レベル (…a.zip) と大字・町丁目レベル (…b.zip)"); `tables`: a
// GeoPackage's tables of them ("OUTPUT_gaiku と OUTPUT_ooaza").
std::string Usage(std::string_view program, std::string_view kinds,
                  std::string_view tables);
std::string UsageHint(std::string_view program);
std::string FormatMissing();
std::string FormatInvalid(std::string_view value);
std::string DatumMissing();
std::string DatumInvalid(std::string_view value);
std::string UnknownOption(std::string_view option);
std::string NamesMissing();

// varnolt-match's --help, and what it says of a command line it cannot
// take.
std::string MatchUsage(std::string_view program);
std::string OptionValueMissing(std::string_view option);
std::string MatchNamesMissing();
std::string MatchReferenceMissing();

}  // namespace varnolt::msg

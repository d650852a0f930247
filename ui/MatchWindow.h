// The matching window's behaviour, apart from any window library: the list
// chosen and its preview, the address columns, the references, the output
// and its proposed name, the remembered folder of references, a run on a
// thread of its own with its progress and 中止, and what the result shows
// (the rows of each level as bars, the rows not placed, a small map). The
// Qt window and the Win32 window draw what this answers.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "match_run.h"

namespace matchwindow {

inline constexpr std::string_view kCaption = "住所から位置を求める";

// What the preview shows of the list: its sheets (a workbook's, in the
// order of their tabs; none for a CSV file), its columns and first rows
// (UTF-8), the column the 住所 / 所在地 rule picks (-1 for none), and,
// for a list that cannot be read, why.
struct ListPreview {
  static constexpr std::size_t kRows = 5;
  std::vector<std::string> sheets;
  std::string sheet;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int addressColumn = -1;
  // The latitude's and longitude's columns, by their names (lat/lon,
  // 緯度/経度, ...), for the search from points; -1 for none.
  int latColumn = -1;
  int lonColumn = -1;
  std::string error;
};
// `path` in the platform's file-name encoding; `sheet` (UTF-8) empty for
// the workbook's first visible one.
ListPreview PreviewList(const std::string& path, const std::string& sheet = {});

// The output's formats, in the order the window offers them.
enum class OutputKind { Workbook, Csv, GeoPackage, Shapefile };
struct OutputChoice {
  OutputKind kind;
  std::string_view label;      // "Excel ブック (*.xlsx)"
  std::string_view extension;  // ".xlsx"
};
std::span<const OutputChoice> OutputChoices();
// The name proposed beside the list: "顧客.xlsx" gives "顧客_位置.xlsx",
// or from points (`reverse`) "地点_住所.xlsx".
std::string ProposedOutput(const std::string& list, OutputKind kind,
                           bool reverse = false);
// The kind a name's ending picks, if any.
std::optional<OutputKind> OutputKindOf(std::string_view name);

// The references a path chosen in the window stands for, as varnolt-match
// takes them: a folder or a file as it is.
// The last folder of references, remembered in a small settings file of
// the user's own (on Linux $XDG_CONFIG_HOME/varnolt, on Windows
// %APPDATA%\varnolt); empty when none is.
std::string SettingsFile();
std::string RememberedReferenceFolder(const std::string& settingsFile);
// Writes it (through a new file moved over the old one); false when it
// could not be written, which the window does not mind.
bool RememberReferenceFolder(const std::string& settingsFile,
                             const std::string& folder);
// The folder of a reference chosen: itself, or a file's folder.
std::string FolderOf(const std::string& reference);

struct MatchRequest {
  std::string list;                         // the platform's bytes
  std::string sheet;                        // UTF-8
  std::vector<std::string> addressColumns;  // UTF-8, in order
  // From points to addresses: the latitude's and longitude's columns.
  bool reverse = false;
  std::string latColumn;
  std::string lonColumn;
  std::vector<std::string> references;
  std::string output;
};

// What the window shows at the end of a run.
struct MatchResultView {
  bool succeeded = false;
  bool stopped = false;
  std::string error;  // a failure's message (UTF-8)
  varnolt::match::MatchSummary summary;
  std::string output;
};

// The bars of the result: one for each level, from the finest, with its
// label, its count and its share of the rows.
struct LevelBar {
  int level = 0;
  std::string_view label;
  std::int64_t count = 0;
  double share = 0;
};
std::vector<LevelBar> LevelBars(const varnolt::match::MatchSummary& summary);
// Why a row was not placed (UTF-8).
std::string ReasonOf(const varnolt::match::NotedRow& row);

// The small map: the placed points and the references' towns drawn into
// a box `width` by `height` pixels, the points' extent (with a margin)
// filling it, north up, each degree of longitude as wide as it is at the
// middle latitude.
class MapFrame {
 public:
  MapFrame(const varnolt::match::MatchSummary& summary, int width, int height);
  bool empty() const { return empty_; }
  // The pixel of a point.
  std::pair<int, int> pixel(float lat, float lon) const;

 private:
  bool empty_ = true;
  double west_ = 0;
  double north_ = 0;
  double scale_ = 1;  // pixels a degree of latitude
  double lonScale_ = 1;
  int offsetX_ = 0;
  int offsetY_ = 0;
};

// A run on a thread of its own, followed by a window: it polls
// finished() and progress(), and asks stop() for 中止.
class BackgroundMatch {
 public:
  explicit BackgroundMatch(MatchRequest request);
  ~BackgroundMatch();  // stops the run and waits for it
  BackgroundMatch(const BackgroundMatch&) = delete;
  BackgroundMatch& operator=(const BackgroundMatch&) = delete;

  bool finished() const { return finished_; }
  bool waitFor(std::chrono::milliseconds time);
  // The share done (0 to 1) and the rows matched so far.
  std::pair<double, std::int64_t> progress() const;
  void stop() { stopRequested_ = true; }
  const MatchResultView& result() const { return result_; }

 private:
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  std::condition_variable done_;
  double fraction_ = 0;
  std::int64_t rows_ = 0;
  MatchResultView result_;
  std::thread thread_;
};

// The whole run, every failure caught, for a window's thread or a test.
MatchResultView RunMatch(const MatchRequest& request,
                         const varnolt::match::MatchOptions& hooks);

// Whether the file `path` looks like a list of addresses (a workbook, or
// a CSV file whose header has a column named with 住所 or 所在地), for
// the converter's window to point to this one.
bool LooksLikeAddressList(const std::string& path);

}  // namespace matchwindow

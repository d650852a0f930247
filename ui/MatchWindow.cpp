/*
 * Turns an address list the user has chosen into what a window can show, runs the match, and turns
 * its outcome into bars, sentences and pixels. PreviewList reads names and first rows before a
 * run; ProposedOutput and OutputKindOf share one table of formats with OutputChoices.
 * BackgroundMatch calls RunMatch on a thread of its own, with progress, the result and the
 * finished flag passed back under one mutex. LevelBars, ReasonOf and MapFrame then work from the
 * match summary alone. The folder of the reference data is kept between sessions in a small
 * settings file of key=value lines.
 */
#include "MatchWindow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "address_csv.h"
#include "commit/staged_output.h"
#include "errors.h"
#include "file_names.h"
#include "messages.h"
#include "platform/file_io.h"
#include "platform/sibling_name.h"
#include "text/text_encoding.h"
#include "workbook.h"

namespace matchwindow {

namespace {

using varnolt::match::CsvFile;

std::string Utf8Of(std::string_view bytes, varnolt::TextEncoding encoding) {
  std::string utf8;
  varnolt::AppendAsUtf8Replacing(bytes, encoding, utf8);
  return utf8;
}

// The name must already be UTF-8, as the literals here are. A part of the name is enough, so 住所1
// counts too.
bool NamesAddress(std::string_view name) {
  return name.find("住所") != std::string_view::npos ||
         name.find("所在地") != std::string_view::npos;
}

// Appends to the preview, so it expects a fresh one whose addressColumn is still negative. The
// first column that names an address wins and later ones leave it alone.
void Fill(const CsvFile& list, ListPreview& preview) {
  for (const auto& field : list.header.fields) {
    preview.columns.push_back(Utf8Of(field, list.encoding));
    if (preview.addressColumn < 0 && NamesAddress(preview.columns.back())) {
      preview.addressColumn = static_cast<int>(preview.columns.size()) - 1;
    }
  }
  // The first pair of names a point is given by, as varnolt-match finds it.
  auto column = [&preview](std::string_view name) {
    for (std::size_t i = 0; i < preview.columns.size(); ++i) {
      // Only the list's own name is lowercased, so the names from PointColumnNames have to be
      // lowercase to be found: LAT matches lat.
      if (varnolt::AsciiLowercase(preview.columns[i]) == name) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  // Both names of a pair must be there. A list with only one of them goes on to the next pair, and
  // with no full pair the two columns stay as they were.
  for (const auto& [lat, lon] : varnolt::match::PointColumnNames()) {
    if (column(lat) >= 0 && column(lon) >= 0) {
      preview.latColumn = column(lat);
      preview.lonColumn = column(lon);
      break;
    }
  }
  for (const auto& record : list.records) {
    if (preview.rows.size() >= ListPreview::kRows) break;
    std::vector<std::string> row;
    for (const auto& field : record.fields) {
      row.push_back(Utf8Of(field, list.encoding));
    }
    preview.rows.push_back(std::move(row));
  }
}

// How much of a CSV file the preview reads: its first rows are in it.
constexpr std::uint64_t kPreviewBytes = 256 << 10;

// A ConvertError carries its text in message(); other exceptions have only what().
std::string ErrorText(const std::exception& e) {
  if (const auto* c = dynamic_cast<const varnolt::ConvertError*>(&e)) {
    return c->message();
  }
  return e.what();
}

// The window gets the choices in this order. The extensions include the dot, because they are
// appended to names and compared with their ends as they stand.
constexpr std::array<OutputChoice, 4> kChoices = {{
    {OutputKind::Workbook, "Excel ブック (*.xlsx)", ".xlsx"},
    {OutputKind::Csv, "CSV (*.csv)", ".csv"},
    {OutputKind::GeoPackage, "GeoPackage (*.gpkg)", ".gpkg"},
    {OutputKind::Shapefile, "シェープファイル (*.shp)", ".shp"},
}};

}  // namespace

// Does not throw for a list that cannot be read: the reason goes into preview.error. What was
// filled in before the failure stays, so when the workbook has no sheet of the given name, the
// sheets it does have can still be offered.
ListPreview PreviewList(const std::string& path, const std::string& sheet) {
  ListPreview preview;
  try {
    namespace m = varnolt::match;
    // The content decides the kind here, not the extension of the name.
    if (m::ListKindOf(m::ReadHead(path)) != m::ListKind::Csv) {
      preview.sheets = m::SheetNames(path);
      const CsvFile list = m::ReadWorkbook(path, sheet);
      preview.sheet = list.sheet;
      Fill(list, preview);
    } else {
      const std::string bytes = m::ReadHead(path, kPreviewBytes);
      // The rows that are whole in what was read.
      const std::size_t end =
          bytes.size() < kPreviewBytes ? bytes.size() : bytes.rfind('\n') + 1;
      // A read shorter than the limit is the whole file, so its last line counts even without a
      // line end. A read that fills the limit is cut after its last newline; with no newline at
      // all, npos + 1 wraps to 0 and nothing is left to parse.
      Fill(m::ParseCsv(std::string_view(bytes).substr(0, end)), preview);
    }
    if (preview.columns.empty()) {
      preview.error = varnolt::msg::InputEmpty(path);
    }
  } catch (const std::exception& e) {
    preview.error = ErrorText(e);
  }
  return preview;
}

// The span points into a constant table that lives as long as the program, so callers may keep it.
std::span<const OutputChoice> OutputChoices() { return kChoices; }

// For list.csv and Workbook the name ends in list_位置.xlsx, or list_住所.xlsx when points are turned
// into addresses. On Windows the added part is converted to code page 932 before it is joined to
// the name.
std::string ProposedOutput(const std::string& list, OutputKind kind,
                           bool reverse) {
  std::string_view extension = ".xlsx";
  for (const auto& choice : kChoices) {
    if (choice.kind == kind) extension = choice.extension;
  }
  // The list's own name without its extension, and 位置 in the file
  // names' encoding.
  const std::string_view added = reverse ? "_住所" : "_位置";
#ifdef _WIN32
  const std::string suffix = varnolt::EncodeCp932Lossy(added);
#else
  const std::string suffix(added);
#endif
  return varnolt::SiblingFileName(list, "") + suffix + std::string(extension);
}

// Letter case is ignored, so OUT.XLSX is a workbook. An extension outside the table, such as .xls,
// gives no kind.
std::optional<OutputKind> OutputKindOf(std::string_view name) {
  for (const auto& choice : kChoices) {
    if (varnolt::EndsWithAsciiCaseless(name, choice.extension)) {
      return choice.kind;
    }
  }
  return std::nullopt;
}

// Empty when the environment names no base folder. The two functions that read and write the
// settings take an empty name as nothing to do.
std::string SettingsFile() {
#ifdef _WIN32
  const char* base = std::getenv("APPDATA");
  if (base == nullptr || *base == '\0') return {};
  return std::string(base) + "\\varnolt\\match-window.ini";
#else
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute XDG_CONFIG_HOME counts; a relative one falls through to HOME.
  if (config != nullptr && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  return base + "/varnolt/match-window.conf";
#endif
}

namespace {
constexpr std::string_view kFolderKey = "reference_folder=";
}

// The first line with the key decides, and only the first 64 KiB are searched. A missing file, a
// read error or a folder that no longer exists all give an empty string.
std::string RememberedReferenceFolder(const std::string& settingsFile) {
  if (settingsFile.empty()) return {};
  int err = 0;
  if (varnolt::KindOfFile(settingsFile, err) != varnolt::FileKind::Regular) {
    return {};
  }
  try {
    const std::string text = varnolt::match::ReadHead(settingsFile, 1 << 16);
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      // A last line without a newline ends with the text; at then moves past the end and the loop
      // stops.
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.substr(0, kFolderKey.size()) == kFolderKey) {
        std::string folder(line.substr(kFolderKey.size()));
        // A folder that is gone is no help.
        if (varnolt::KindOfFile(folder, err) == varnolt::FileKind::Folder) {
          return folder;
        }
        return {};
      }
      at = end + 1;
    }
  } catch (const std::exception&) {
  }
  return {};
}

bool RememberReferenceFolder(const std::string& settingsFile,
                             const std::string& folder) {
  // The file holds one value a line, so a folder name with a newline would be read back cut short.
  if (settingsFile.empty() || folder.find('\n') != std::string::npos) {
    return false;
  }
  // Everything before the file name, with its closing separator.
  const std::string dir = settingsFile.substr(
      0, settingsFile.size() - varnolt::FileNamePart(settingsFile).size());
  std::error_code ec;
#ifdef _WIN32
  std::wstring wide;
  if (varnolt::SystemFileName(dir, wide) != 0) return false;
  std::filesystem::create_directories(std::filesystem::path(wide), ec);
#else
  // The error code is not looked at: if the folder could not be made, opening the scratch file
  // below fails and returns false.
  std::filesystem::create_directories(std::filesystem::path(dir), ec);
#endif
  // A new file of its own, moved over the old.
  const std::string scratch = varnolt::ScratchNameBeside(settingsFile, ".tmp");
  int err = 0;
  varnolt::File file =
      varnolt::File::Open(scratch, varnolt::File::Access::Create, err);
  if (err != 0) return false;
  const std::string text = std::string(kFolderKey) + folder + "\n";
  err = file.writeAt(text.data(), text.size(), 0);
  // The file is closed even after a failed write, and the first error is the one kept. The rename
  // waits for a close without error, so a half-written scratch file does not take the place of the
  // old settings.
  if (const int closed = file.close(); err == 0) err = closed;
  if (err == 0) err = varnolt::RenameOver(scratch, settingsFile);
  if (err != 0) varnolt::RemoveFile(scratch);
  return err == 0;
}

// A folder is returned as given. For a file, the name and the separators before it are cut:
// /data/ref.gpkg gives /data, /ref.gpkg keeps its single slash, and a bare ref.gpkg gives an empty
// string.
std::string FolderOf(const std::string& reference) {
  int err = 0;
  if (varnolt::KindOfFile(reference, err) == varnolt::FileKind::Folder) {
    return reference;
  }
  const std::string_view part = varnolt::FileNamePart(reference);
  std::string folder = reference.substr(0, reference.size() - part.size());
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
    folder.pop_back();
  }
  return folder;
}

// With 10 rows at level 2, 3 of them undecided, the level 2 bar counts 7 and the 3 go to the
// shared bar of undecided rows, so no row is counted twice.
std::vector<LevelBar> LevelBars(const varnolt::match::MatchSummary& summary) {
  static constexpr std::array<std::string_view, 6> kLabels = {
      "一致なし",     "都道府県まで", "市区町村まで",
      "大字・町丁目", "街区・地番",   "住居番号・枝番"};
  std::vector<LevelBar> bars;
  auto add = [&](int level, std::string_view label, std::int64_t count) {
    LevelBar bar;
    bar.level = level;
    bar.label = label;
    bar.count = count;
    // A run without rows gets shares of 0 instead of a division by zero.
    bar.share = summary.rows > 0 ? static_cast<double>(count) /
                                       static_cast<double>(summary.rows)
                                 : 0.0;
    bars.push_back(bar);
  };
  // The house number bar is left out when the summary has no houses and no row reached level 5.
  const bool houses = summary.houses > 0 || summary.byLevel[5] > 0;
  // The rows that stopped between equally good places have a bar of their
  // own, apart from those that went no further.
  std::int64_t undecided = 0;
  for (const std::int64_t n : summary.undecided) undecided += n;
  for (int level = houses ? 5 : 4; level >= 0; --level) {
    const auto at = static_cast<std::size_t>(level);
    std::int64_t count = summary.byLevel[at];
    if (at < summary.undecided.size()) count -= summary.undecided[at];
    // The undecided bar comes just before the last one and carries level 1, so two bars have that
    // level; the label tells them apart.
    if (level == 0) add(1, "候補が複数", undecided);
    add(level, kLabels[at], count);
  }
  return bars;
}

std::string ReasonOf(const varnolt::match::NotedRow& row) {
  const std::string where = row.level == 2   ? "市区町村"
                            : row.level == 1 ? "都道府県"
                                             : "";
  // Several candidates are reported before anything else. Three of them at level 2 read as 3 件あります
  // (市区町村まで). Levels other than 1 and 2 give no place name, which below means nothing was found.
  if (row.candidates > 1) {
    std::string text = "同じくらい当てはまる候補が " +
                       std::to_string(row.candidates) + " 件あります";
    if (!where.empty()) text += " (" + where + "まで)";
    return text;
  }
  if (row.address.empty()) return "住所が空です";
  if (where.empty()) return "見つかりません";
  return where + "までしか分かりません";
}

// Fits the placed points, or the towns' points when none was placed, into width by height pixels.
// With no points or no area it returns before empty_ is cleared and the scale is set.
MapFrame::MapFrame(const varnolt::match::MatchSummary& summary, int width,
                   int height) {
  const auto& points =
      summary.placed.empty() ? summary.townPoints : summary.placed;
  if (points.empty() || width <= 0 || height <= 0) return;
  // The limits start inside out, so the first point sets all four.
  double south = 90;
  double north = -90;
  double west = 180;
  double east = -180;
  for (const auto& p : points) {
    south = std::min<double>(south, p.lat);
    north = std::max<double>(north, p.lat);
    west = std::min<double>(west, p.lon);
    east = std::max<double>(east, p.lon);
  }
  // At least about a town's size, and a margin around.
  const double dLat = std::max(north - south, 0.02);
  const double dLon = std::max(east - west, 0.02);
  const double middle = (north + south) / 2;
  // 0.55 of the span to each side makes 1.1 spans in all. A lone point at latitude 35 gets 34.989
  // to 35.011.
  south = middle - dLat * 0.55;
  north = middle + dLat * 0.55;
  const double centreLon = (east + west) / 2;
  west = centreLon - dLon * 0.55;
  east = centreLon + dLon * 0.55;
  // A degree of longitude narrows with the cosine of the latitude, to about 0.82 at 35 degrees.
  // The floor of 0.2 keeps the divisor below away from zero near the poles.
  lonScale_ = std::max(0.2, std::cos(middle * 3.14159265358979 / 180));
  // The smaller scale lets both directions fit; the space left over in the other is halved into
  // the offsets.
  scale_ =
      std::min(height / (north - south), width / ((east - west) * lonScale_));
  west_ = west;
  north_ = north;
  offsetX_ = static_cast<int>((width - (east - west) * lonScale_ * scale_) / 2);
  offsetY_ = static_cast<int>((height - (north - south) * scale_) / 2);
  empty_ = false;
}

// Pixel rows grow downwards, so latitude is measured from the north edge. In a frame of 220 by
// 220, the lone point at 35 has 10000 pixels a degree and lands on row 110.
std::pair<int, int> MapFrame::pixel(float lat, float lon) const {
  return {offsetX_ +
              static_cast<int>(std::lround((lon - west_) * lonScale_ * scale_)),
          offsetY_ + static_cast<int>(std::lround((north_ - lat) * scale_))};
}

MatchResultView RunMatch(const MatchRequest& request,
                         const varnolt::match::MatchOptions& hooks) {
  MatchResultView view;
  view.output = request.output;
  // The caller's progress and stop hooks are kept; the fields below are overwritten from the
  // request.
  varnolt::match::MatchOptions options = hooks;
  options.references = request.references;
  options.addressColumns = request.addressColumns;
  options.sheet = request.sheet;
  options.noteRows = true;
  options.reverse = request.reverse;
  options.latColumn = request.latColumn;
  options.lonColumn = request.lonColumn;
  try {
    view.summary =
        varnolt::match::MatchAddresses(request.list, request.output, options);
    view.succeeded = true;
  } catch (const varnolt::RunStoppedError& e) {
    // A stop by the user sets its own flag besides the text, so it can be told from a failure.
    view.stopped = true;
    view.error = e.message();
  } catch (const varnolt::ConvertError& e) {
    view.error = e.message();
  } catch (const std::bad_alloc&) {
    view.error = varnolt::msg::OutOfMemory();
  } catch (const std::exception& e) {
    // Failures end up in the view rather than going on as exceptions, since one that left the
    // thread's function would end the program.
    view.error = e.what();
  }
  return view;
}

BackgroundMatch::BackgroundMatch(MatchRequest request) {
  try {
    // The thread holds this, so the object must stay where it is until the thread is joined. The
    // request is moved in and belongs to the thread.
    thread_ = std::thread([this, request = std::move(request)] {
      varnolt::match::MatchOptions hooks;
      hooks.progress = [this](double fraction, std::int64_t rows) {
        // Both values change under one lock, so progress() does not pair a new fraction with an
        // old row count.
        const std::lock_guard<std::mutex> lock(mutex_);
        fraction_ = fraction;
        rows_ = rows;
      };
      hooks.stopRequested = [this] { return stopRequested_.load(); };
      MatchResultView result = RunMatch(request, hooks);
      {
        // The result is stored before finished_ is set, both under the mutex, so whoever waitFor
        // wakes finds it complete.
        const std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(result);
        finished_ = true;
      }
      done_.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread runs here, so no lock is needed. Being finished at once, the object answers
    // waitFor with true and holds the error.
    result_.error = varnolt::msg::NoThread();
    finished_ = true;
  }
}

// Asks the match to stop, then waits for it to end, which blocks until the match acts on the
// request. The thread uses the members, so they must not go before it does.
BackgroundMatch::~BackgroundMatch() {
  stop();
  if (thread_.joinable()) thread_.join();
}

// True once the match has finished, false when the time runs out first. A time of zero just asks.
bool BackgroundMatch::waitFor(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(mutex_);
  return done_.wait_for(lock, time, [this] { return finished_.load(); });
}

std::pair<double, std::int64_t> BackgroundMatch::progress() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return {fraction_, rows_};
}

// A workbook passes by having sheets, whatever its columns are called; a CSV list needs a header
// that names an address. A file that cannot be read or parsed counts as no list.
bool LooksLikeAddressList(const std::string& path) {
  try {
    namespace m = varnolt::match;
    const std::string head = m::ReadHead(path, 64 << 10);
    const m::ListKind kind = m::ListKindOf(head);
    if (kind == m::ListKind::Zip) {
      // A workbook, not an archive of location files.
      return !m::SheetNames(path).empty();
    }
    if (kind != m::ListKind::Csv) return false;
    const std::size_t end = head.find('\n');
    // Only the header line is parsed, or the whole head when it holds no newline.
    const CsvFile csv = m::ParseCsv(std::string_view(head).substr(
        0, end == std::string::npos ? head.size() : end + 1));
    for (const auto& field : csv.header.fields) {
      if (NamesAddress(Utf8Of(field, csv.encoding))) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace matchwindow

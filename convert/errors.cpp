#include "errors.h"

#include <cerrno>
#include <utility>

#include "file_io.h"
#include "file_names.h"
#include "sibling_name.h"
#include "text_encoding.h"

namespace varnolt {

ConvertError::ConvertError(const std::string& message, std::string file,
                           std::int64_t line)
    : std::runtime_error(message),
      message_(message),
      file_(std::move(file)),
      line_(line) {}

NumberFormatError::NumberFormatError(std::string columnText,
                                     const std::string& displayText,
                                     std::string file, std::int64_t line,
                                     const std::string& hint)
    : ConvertError("'" + displayText + "' は浮動小数点数ではありません" +
                       (hint.empty() ? std::string() : "。" + hint),
                   std::move(file), line),
      columnText_(std::move(columnText)) {}

// An error without an entry of its own is shown by its number. It must not
// go through the table: EIO is 5, which there means "access denied".
IoError::IoError(int code, int osError, std::string file)
    : ConvertError(code != 0 ? messageFor(code)
                             : "I/O エラー (" + std::to_string(osError) + ")",
                   std::move(file)),
      code_(code),
      osError_(osError) {}

std::string IoError::messageFor(int code) {
  switch (code) {
    case 2:
      return "ファイルが見つかりません";
    case 3:
      return "不正なファイル名です";
    case 4:
      return "オープンしたファイルが多すぎます";
    case 5:
      return "ファイルへのアクセスが拒否されました";
    case 100:
      return "ファイルの末尾以降を読み込みました";
    case 101:
      return "ディスクがいっぱいです";
    case 106:
      return "入力値が数値ではありません";
    case kReservedNameCode:
      return "Windows が装置のために予約している名前 (CON、PRN、AUX、NUL、"
             "COM1～COM9、LPT1～LPT9) はファイル名に使えません。"
             "別の名前にしてください";
    case kNotRegularFileCode:
      return "パイプや装置からは読めません。"
             "いったんファイルに保存してから、そのファイルを指定してください";
    case kInUseCode:
      return "QGIS・ArcGIS・Excel などのプログラムがこのファイルを開いている"
             "ため、読み書きできません。そのプログラムで閉じてから、もう一度"
             "実行してください";
    default:
      return "I/O エラー (" + std::to_string(code) + ")";
  }
}

int IoError::codeForSystemError(int err) {
#ifdef _WIN32
  // The table's codes are Windows' own; a few more mean the same.
  switch (err) {
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
    case 4:  // ERROR_TOO_MANY_OPEN_FILES
    case 5:  // ERROR_ACCESS_DENIED
      return err;
    case 32:  // ERROR_SHARING_VIOLATION: another program holds the file
    case 33:  // ERROR_LOCK_VIOLATION
      return kInUseCode;
    case 19:  // ERROR_WRITE_PROTECT
      return 5;
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 206:  // ERROR_FILENAME_EXCED_RANGE
      return 3;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return 101;
    case kErrorReservedName:
      return kReservedNameCode;
    case kErrorNotRegularFile:
      return kNotRegularFileCode;
    default:
      return 0;
  }
#else
  switch (err) {
    case kErrorNotRegularFile:
      return kNotRegularFileCode;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    // Opening a directory as a file is "access denied" where this message
    // table comes from, so a directory given as a file name reads the same.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    default:
      return 0;
  }
#endif
}

IoError IoError::fromSystemError(int err, std::string file) {
  return {codeForSystemError(err), err, std::move(file)};
}

namespace {

// The last part of a path, for messages that must name their file even
// where no path is shown beside them (the window's error box).
std::string BaseName(const std::string& path) {
  return FileNameForDisplay(LastPathPart(path, PlatformNameEncoding()));
}

}  // namespace

TextEncodingError::TextEncodingError(const std::string& field,
                                     const std::string& displayText,
                                     const std::string& encodingName,
                                     std::string file, std::int64_t line)
    : ConvertError("列 " + field + " の文字列 '" + displayText + "' は " +
                       encodingName + " として正しくありません",
                   std::move(file), line) {}

MixedEncodingError::MixedEncodingError(const std::string& first,
                                       const std::string& second)
    : ConvertError(BaseName(first) + " と " + BaseName(second) +
                       " は文字コードが異なるため、一つのシェープ"
                       "ファイルにまとめられません。別々に変換するか、"
                       "GeoPackage (.gpkg) に出力してください",
                   second) {}

MixedLevelsError::MixedLevelsError(const std::string& first,
                                   const std::string& firstLevel,
                                   const std::string& second,
                                   const std::string& secondLevel)
    : ConvertError(BaseName(first) + " (" + firstLevel + ") と " +
                       BaseName(second) + " (" + secondLevel +
                       ") は一つのシェープファイルにまとめられません。"
                       "GeoPackage (.gpkg) に出力するか、レベルごとに分けて"
                       "二回変換してください",
                   second) {}

NoPlaneCoordinatesError::NoPlaneCoordinatesError(const std::string& file,
                                                 const std::string& level)
    : ConvertError(BaseName(file) + " は" + level +
                       "のファイルで、平面直角座標 (ＸＹ座標) を持ちません。"
                       "ＸＹ座標出力をやめ、緯度・経度で変換してください",
                   file) {}

LayerLimitError::LayerLimitError(const std::string& file,
                                 std::uint64_t limitBytes)
    : ConvertError(BaseName(file) + " が " + std::to_string(limitBytes) +
                       " バイトの上限を超えるため、書き込みを中止しました。"
                       "入力ファイルを分割して変換するか、GeoPackage (.gpkg) "
                       "に出力してください",
                   file),
      limit_(limitBytes) {}

FileInUseError::FileInUseError(const std::string& file)
    : ConvertError(
          std::string("'").append(BaseName(file)) +
              "' は別のプログラムが開いています。QGIS "
              "などでこのファイルを閉じてから、もう一度実行してください",
          file) {}

OutputBusyError::OutputBusyError(const std::string& file)
    : ConvertError(std::string("'").append(BaseName(file)) +
                       "' は別の変換が書き込み中です。その変換が終わってから、"
                       "もう一度実行してください",
                   file) {}

CommitPendingError::CommitPendingError(const std::string& layerFile,
                                       std::string file,
                                       const std::string& cause)
    : ConvertError("新しいレイヤーは書き終えましたが、まだ '" +
                       BaseName(layerFile) + "' の場所に置けていません (" +
                       (file.empty() ? std::string() : BaseName(file) + ": ") +
                       cause +
                       ")。以前のレイヤーは消していません。同じ出力名でもう一度"
                       "実行すると、置き換えを終えます",
                   std::move(file)) {}

LockLostError::LockLostError(const std::string& lockFile,
                             const std::string& layerFile)
    : ConvertError("ほかの変換を締め出すためのファイル '" + BaseName(lockFile) +
                       "' が途中で消されたため、'" + BaseName(layerFile) +
                       "' を置き換えずに止めました。同じ出力に書いている"
                       "変換がないか確かめてから、もう一度実行してください",
                   layerFile) {}

RunStoppedError::RunStoppedError() : ConvertError("変換を中止しました") {}

ArchiveError::ArchiveError(Kind kind, const std::string& detail,
                           std::string file)
    : ConvertError(
          [&]() -> std::string {
            switch (kind) {
              case Kind::NoCsv:
                return std::string("ZIP ファイル ")
                    .append(detail)
                    .append(" に CSV ファイルがありません");
              case Kind::Encrypted:
                return "暗号化されたファイルは読めません。暗号化せずに作った "
                       "ZIP ファイルを使ってください";
              case Kind::Compression:
                return std::string("この圧縮方式 (")
                    .append(detail)
                    .append(
                        ") には対応していません。deflate か無圧縮の ZIP "
                        "ファイルを使ってください");
              case Kind::NotArchive:
                return std::string("'").append(detail).append(
                    "' は ZIP ファイルではないか、壊れています。"
                    "もう一度ダウンロードしてください");
              case Kind::Damaged:
                break;
            }
            return std::string("ZIP ファイルが壊れています (")
                .append(detail)
                .append(")");
          }(),
          std::move(file)),
      kind_(kind) {}

LineTooLongError::LineTooLongError(std::string file, std::int64_t line)
    : ConvertError("行が長すぎます (" + std::to_string(kMaxLineBytes >> 10) +
                       " KB 超)。位置参照情報のファイルではないか、"
                       "壊れています",
                   std::move(file), line) {}

OutOfMemoryError::OutOfMemoryError(std::string file)
    : ConvertError("メモリが不足しています", std::move(file)) {}

EmptyFolderError::EmptyFolderError(const std::string& folder)
    : ConvertError("フォルダー '" + FileNameForDisplay(folder) +
                       "' には CSV ファイルも ZIP "
                       "ファイルもありません。ダウンロードした "
                       ".zip か .csv のあるフォルダーを指定してください",
                   folder) {}

OutputFolderMissingError::OutputFolderMissingError(const std::string& folder,
                                                   std::string file)
    : ConvertError("出力先のフォルダー '" + FileNameForDisplay(folder) +
                       "' がありません。フォルダーを作るか、"
                       "別の出力先を指定してください",
                   std::move(file)) {}

OutputFolderReadOnlyError::OutputFolderReadOnlyError(const std::string& folder,
                                                     std::string file)
    : ConvertError("出力先のフォルダー '" + FileNameForDisplay(folder) +
                       "' に書き込めません (読み取り専用か、書き込む権限が"
                       "ありません)。別の出力先を指定してください",
                   std::move(file)) {}

OutputNotAFileError::OutputNotAFileError(const std::string& file, bool folder)
    : ConvertError(
          std::string("'").append(BaseName(file)) +
              (folder ? "' はフォルダーです。"
                      : "' はファイルではありません (パイプや装置など)。") +
              "別の出力ファイル名を指定してください",
          file) {}

SameFileError::SameFileError(const std::string& file)
    : ConvertError("出力ファイル " + BaseName(file) +
                       " は入力ファイルそのものです。"
                       "入力ファイルを上書きしないよう、別の出力ファイル名を"
                       "指定してください",
                   file) {}

}  // namespace varnolt

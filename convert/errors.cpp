#include "errors.h"

#include <cerrno>
#include <utility>

namespace varnolt {

ConvertError::ConvertError(const std::string& message, std::string file,
                           std::int64_t line)
    : std::runtime_error(message),
      message_(message),
      file_(std::move(file)),
      line_(line) {}

NumberFormatError::NumberFormatError(std::string columnText,
                                     const std::string& displayText,
                                     std::string file, std::int64_t line)
    : ConvertError("'" + displayText + "' は浮動小数点数ではありません",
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
    default:
      return "I/O エラー (" + std::to_string(code) + ")";
  }
}

int IoError::codeForErrno(int err) {
  switch (err) {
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
}

IoError IoError::fromErrno(int err, std::string file) {
  return {codeForErrno(err), err, std::move(file)};
}

namespace {

// The last part of a path, for messages that must name their file even
// where no path is shown beside them (the window's error box).
std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LayerLimitError::LayerLimitError(const std::string& file,
                                 std::uint64_t limitBytes)
    : ConvertError(BaseName(file) + " が " + std::to_string(limitBytes) +
                       " バイトの上限を超えるため、書き込みを中止しました。"
                       "入力ファイルを分割して変換してください",
                   file),
      limit_(limitBytes) {}

SameFileError::SameFileError(const std::string& file)
    : ConvertError("出力ファイル " + BaseName(file) +
                       " は入力ファイルそのものです。"
                       "入力ファイルを上書きしないよう、別の出力ファイル名を"
                       "指定してください",
                   file) {}

}  // namespace varnolt

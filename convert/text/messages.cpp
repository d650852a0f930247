/*
 * Builds the Japanese texts shown to a user: errors, warnings, summaries and the help of the
 * command lines. The functions keep no state and return a new string, so they can be called in any
 * order. Many are fragments made to fit into others, such as a column phrase inside a header error
 * or a place inside a warning, so the particles and the closing "。" of a text matter to whoever
 * joins it. The functions taking string_view names mostly insert them as given, while many of
 * those for address matching take a raw file name and call DisplayFileName themselves.
 */
#include "messages.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.h"
#include "file_names.h"

namespace varnolt::msg {

namespace {

// Concatenation that GCC 12 does not warn about falsely ("literal" + string
// trips -Wrestrict there).
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  // Each part is turned into a string_view, so literals and strings mix freely but a number does
  // not compile and has to go through std::to_string first. The comma fold appends from left to
  // right, so Cat("a", "b", "c") gives "abc".
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

}  // namespace

// --- Reading and writing files ----------------------------------------------

std::string IoTable(int code) {
  // The texts carry no closing "。", because WithAdvice puts one in before the advice. Codes 100
  // and 106 are not results of IoError::codeForSystemError; they appear only when a caller passes
  // them directly. The named constants must differ from the plain numbers here, or the switch will
  // not compile.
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
    case IoError::kReservedNameCode:
      return "Windows が装置のために予約している名前 (CON、PRN、AUX、NUL、"
             "COM1～COM9、LPT1～LPT9) はファイル名に使えません。"
             "別の名前にしてください";
    case IoError::kNotRegularFileCode:
      return "パイプや装置からは読めません。"
             "いったんファイルに保存してから、そのファイルを指定してください";
    case IoError::kInUseCode:
      return "QGIS・ArcGIS・Excel などのプログラムがこのファイルを開いている"
             "ため、読み書きできません。そのプログラムで閉じてから、もう一度"
             "実行してください";
    case IoError::kTooLargeCode:
      return "ファイルが、そのディスクのファイルシステムで扱える大きさ "
             "(FAT32 では 4 GB) を超えます。NTFS か exFAT のディスクに出力"
             "するか、入力を分けて変換してください";
    case IoError::kReadOnlyFileSystemCode:
      return "ディスクが読み取り専用になっていて書き込めません。"
             "ディスクを確かめるか、別の出力先を指定してください";
    case IoError::kNameTakenCode:
      return "変換が作るはずの名前に、ほかの人かプログラムがファイルかリンクを"
             "先に置いていたため、書き込みませんでした。以前のレイヤーは"
             "そのままです。出力先のフォルダーをほかの人が書き換えていないか"
             "確かめてから、もう一度実行してください";
    // An unlisted code is shown by its number. IoError does not come here for code 0; it calls
    // IoNumber with the system's own number, which tells the reader more.
    default:
      return IoNumber(code);
  }
}

std::string IoAdvice(int code) {
  // Advice exists only for codes whose table text merely states the problem. The texts of the
  // named IoError constants already end with what to do, so they fall to the default; adding a
  // case for one would give the user two instructions.
  switch (code) {
    case 0:  // "I/O エラー (n)"
      return "ディスクやネットワークの接続を確かめてから、もう一度実行して"
             "ください";
    case 2:
      return "名前とフォルダーを確かめてください";
    case 3:
      return "使えない文字がないか、フォルダーがあるかを確かめてください";
    case 4:
      return "ほかのプログラムを閉じてから、もう一度実行してください";
    case 5:
      return "そのファイルとフォルダーに読み書きする権利があるかを確かめて"
             "ください";
    case 101:
      return "ディスクの空きを増やすか、別の出力先を指定してください";
    default:
      return {};
  }
}

std::string WithAdvice(std::string_view text, std::string_view advice) {
  // Without this return an empty advice would leave a dangling "。" at the end of the text.
  if (advice.empty()) return std::string(text);
  return Cat(text, "。", advice);
}

std::string IoNumber(int systemError) {
  // The number is printed as passed, so a system error 5 gives "I/O エラー (5)". IoTable also uses
  // this for codes it does not know, and then the number is a table code.
  return Cat("I/O エラー (", std::to_string(systemError), ")");
}

std::string WithSystemText(std::string_view text, std::string_view system) {
  // The system's words go in brackets after the Japanese text, as in "I/O エラー (5) [Input/output
  // error]". When there are none, the text comes back without an empty pair of brackets.
  if (system.empty()) return std::string(text);
  return Cat(text, " [", system, "]");
}

std::string OutOfMemory() {
  return "メモリが不足しています。ほかのプログラムを閉じてから、もう一度"
         "実行してください";
}

std::string NoThread() {
  return "システムの資源 (プロセス数かメモリ) が足りないため、スレッドを"
         "作れず、変換を始められませんでした。ほかのプログラムを閉じるか、"
         "プロセス数やメモリの制限 (ulimit) を確かめてから、もう一度実行して"
         "ください";
}

// --- The input's content -----------------------------------------------------

std::string NotANumber(std::string_view columnText, std::string_view hint) {
  std::string text = Cat("'", columnText, "' は浮動小数点数ではありません");
  // The hint becomes a second sentence, so the "。" is added only together with it. Without a hint
  // the text ends open, and a caller can still add something to it.
  if (!hint.empty()) text.append("。").append(hint);
  return text;
}

std::string NotANumberColumn(std::string_view header) {
  return Cat("列「", header,
             "」の値です。その行を直してから、もう一度変換してください");
}

std::string KnownHeadersHint(std::string_view headers, bool readAsOriginal) {
  // The optional first sentence brings its own "。", so the second follows directly in either case.
  // It tells the user why a number error may really be a header problem: the columns were read in
  // an assumed order.
  return Cat(readAsOriginal
                 ? "見出し行が知っている形式に当たらないため、列を元の街区"
                   "レベルの並びとして読みました。"
                 : "",
             "読める見出し行は", headers, "です");
}

std::string KnownHeader(std::string_view level, std::string_view firstColumns,
                        std::string_view columnCounts) {
  // The counts are passed as text, so one phrase can hold more than one. With "L", "A、B" and "14"
  // the result is "Lの列名 (A、Bなど 14列)", a phrase that can be listed with others.
  return Cat(level, "の列名 (", firstColumns, "など ", columnCounts, "列)");
}

std::string ArchivesTooDeep(std::string_view depth) {
  // The depth is printed twice, as the limit passed and as the limit supported. The 3 in
  // parentheses is fixed text about the distributed package and does not follow the argument.
  return Cat("ZIP の中の ZIP が ", depth,
             " 段を超えて重なっています。varnolt が読むのは ", depth,
             " 段までです (配布のパッケージは 3 段です)。内側の ZIP "
             "を取り出して指定してください");
}

std::string OnlyMasters(std::string_view first, std::string_view dataSet) {
  return Cat(first, " (", dataSet,
             ") は名前の表 (マスター) で、点がありません。点は位置参照拡張の"
             "ファイル (mt_town_pos_…、mt_rsdtdsp_rsdt_pos_… など) にあります。"
             "それを一緒に指定してください");
}

std::string RegistryHeaders() {
  return "アドレス・ベース・レジストリの CSV の列名 (「lg_code」「machiaza_id」"
         "や「全国地方公共団体コード」「町字id」から始まるもの)";
}

std::string QuotedColumn(std::string_view name) {
  return Cat("「", name, "」");
}

std::string LineTooLong(std::size_t maxKilobytes) {
  // Expects kilobytes, not bytes; LineTooLongError does the division before calling. A byte count
  // passed here would be shown 1024 times too large.
  return Cat("行が長すぎます (", std::to_string(maxKilobytes),
             " KB 超)。位置参照情報のファイルではないか、壊れています。"
             "ダウンロードした CSV か ZIP ファイルを指定してください");
}

// --- The inputs --------------------------------------------------------------

std::string InputNameEmpty() {
  return "入力ファイル名が空です。変換する CSV "
         "ファイルの名前を指定してください";
}

std::string EmptyFolder(std::string_view folder) {
  return Cat("フォルダー '", folder,
             "' には CSV ファイルも ZIP ファイルもありません。ダウンロードした "
             ".zip か .csv のあるフォルダーを指定してください");
}

std::string InputReplaced() {
  return "変換の途中で、入力のファイルが別のファイルに置き換えられました。"
         "ファイルを確かめてから、もう一度実行してください";
}

std::string InputRepeated(std::string_view name) {
  // For an input that is listed again and skipped. SameContent below is the opposite case: there
  // both files are read and the records are doubled.
  return Cat("'", name, "' は既に入力にあるため、一度だけ読みます");
}

std::string InputHoldsNoLines(std::string_view name) {
  return Cat("'", name,
             "' にはデータの行がありません (空のファイルか、見出し行だけの"
             "ファイルです)。ダウンロードしたファイルか確かめてください");
}

std::string SameContent(std::string_view name, std::string_view earlier) {
  return Cat("'", name, "' は '", earlier,
             "' とまったく同じ内容のため、レコードが二重に書き込まれます。"
             "どちらか一方だけを指定してください");
}

std::string SameNameTwice(std::string_view name, std::string_view read,
                          std::string_view passed) {
  // Three names with different roles: the one that occurs twice, the path that was read and the
  // path that was skipped. They share one type, so a swapped pair compiles and tells the user the
  // wrong file was left out.
  return Cat("'", name, "' が入力に二度以上あります。同じファイルとみなし、'",
             read, "' だけを読み、'", passed,
             "' は読みませんでした。別のものなら、読ませたい方だけを指定して"
             "ください");
}

std::string TextsReplaced(std::string_view where, std::string_view field,
                          std::string_view text, std::int64_t count) {
  return Cat(where, "のフィールド ", field, " の '", text, "' など ",
             std::to_string(count),
             " 件の文字列に、文字として読めないバイトがありました。"
             "GeoPackage には正しい文字しか書き込めないため、そのバイトを "
             "\uFFFD に置き換えました。元のバイトのまま残すには、シェープ"
             "ファイル (.shp) に出力してください");
}

std::string ShortRows(std::string_view where, std::int64_t count) {
  // Here too the place is one example and the count covers all the short rows. The note in
  // parentheses promises that rows lacking a coordinate were not converted, so it has to change if
  // that handling does.
  return Cat(where, "など ", std::to_string(count),
             " 行は見出し行より列が少ないため、足りない列を空として読み"
             "ました (座標の欠けた行は変換していません)。ファイルが途中で"
             "切れていないか確かめてください");
}

std::string MixedEncodings(std::string_view first, std::string_view second) {
  return Cat(first, " と ", second,
             " は文字コードが異なるため、一つのシェープファイルにまとめられま"
             "せん。別々に変換するか、GeoPackage (.gpkg) に出力してください");
}

std::string MixedLevels(std::string_view first, std::string_view firstLevel,
                        std::string_view second, std::string_view secondLevel) {
  return Cat(first, " (", firstLevel, ") と ", second, " (", secondLevel,
             ") は一つのシェープファイルにまとめられません。GeoPackage "
             "(.gpkg) に出力するか、レベルごとに分けて二回変換してください");
}

std::string MasterMissing(std::string_view file, std::string_view dataSet,
                          std::string_view master, std::string_view download) {
  // An empty download drops the object "… を" and leaves a sentence that still reads properly. Both
  // arms of the conditional must be std::string, because Cat returns one. There is no closing "。",
  // since MasterMissingError joins several of these with it.
  return Cat(file, " (", dataSet, ") の名前は", master, "にあります。",
             download.empty() ? std::string() : Cat(download, " を"),
             "ダウンロードして、入力に加えてください");
}

std::string MasterOfAnotherPlace(std::string_view masterFile,
                                 std::string_view master, std::string_view file,
                                 std::string_view dataSet,
                                 std::string_view download) {
  // For a master that was given but matches none of the rows, unlike MasterMissing, where it was
  // not given. The master's file and name come first here and the point file and its data set
  // after them, and the compiler cannot notice a mix-up among the string_view arguments.
  return Cat(masterFile, " (", master, ") には、", file, " (", dataSet,
             ") のどの行のコードもありません。別の都道府県か市区町村の"
             "マスターです。",
             download.empty() ? std::string() : Cat(download, " を"),
             "ダウンロードして、入力に加えてください");
}

std::string UnknownHeader(std::string_view file, std::string_view known) {
  // The text in known follows the "。" directly, so it has to be a sentence of its own, such as
  // KnownHeadersHint returns.
  return Cat(file, " の見出し行は、読める形式のどれにも当たりません。", known);
}

std::string NoPlaneCoordinates(std::string_view file, std::string_view level) {
  return Cat(file, " は", level,
             "のファイルで、平面直角座標 (ＸＹ座標) を持ちません。"
             "ＸＹ座標出力をやめ、緯度・経度で変換してください");
}

std::string UnrepresentableName(std::string_view name) {
  return Cat("'", name,
             "' はこのシステムのファイル名の文字コードで表せません。"
             "表せる文字だけの名前にしてください");
}

std::string ArchiveWithoutCsv(std::string_view name) {
  return Cat("ZIP ファイル ", name,
             " に CSV ファイルがありません。ダウンロードサービスの位置参照情報"
             "の ZIP ファイル (…a.zip か …b.zip) を指定してください");
}

std::string ArchiveEncrypted() {
  return "暗号化されたファイルは読めません。暗号化せずに作った "
         "ZIP ファイルを使ってください";
}

std::string ArchiveCompression(std::string_view method) {
  // The method is text, so it can be a name or the numbered form that CompressionMethod gives: "方式
  // 9" for method 9.
  return Cat("この圧縮方式 (", method,
             ") には対応していません。deflate か無圧縮の ZIP "
             "ファイルを使ってください");
}

std::string NotAnArchive(std::string_view name) {
  return Cat("'", name,
             "' は ZIP ファイルではないか、壊れています。"
             "もう一度ダウンロードしてください");
}

std::string ArchiveDamaged(std::string_view how) {
  // The description stands inside parentheses, so it should be a short phrase without a full stop.
  // ArchiveError passes its detail here.
  return Cat("ZIP ファイルが壊れています (", how,
             ")。もう一度ダウンロードしてください");
}

std::string CompressionMethod(int method) {
  return Cat("方式 ", std::to_string(method));
}

// --- The output's name and place ---------------------------------------------

std::string OutputNameEmpty() {
  return "出力ファイル名が空です。レイヤーのファイル名 (例: out.shp) を"
         "指定してください";
}

std::string OutputNameWithoutFile(std::string_view name) {
  // For a name that is only a folder path. OutputNameWithoutStem covers a name that has an
  // extension but nothing before it, such as ".gpkg".
  return Cat("出力ファイル名 '", name,
             "' にはファイルの名前がありません。フォルダーではなく、"
             "レイヤーのファイル名 (例: out.shp) を指定してください");
}

std::string OutputNameWithoutStem(std::string_view name) {
  return Cat("出力ファイル名 '", name,
             "' には拡張子の前の名前がありません。"
             "名前を付けてください (例: out.gpkg)");
}

std::string OutputNameTrimmed(std::string_view tail, std::string_view layer) {
  return Cat("出力ファイル名の末尾の '", tail, "' を取り除き、'", layer,
             "' に書き込みます");
}

std::string OutputExtensionDropped(std::string_view extension,
                                   std::string_view layer) {
  // The dropped ending is shown beside the resulting name, so a user whose file name merely
  // contained a dot can see that part of it was taken for an extension.
  return Cat("出力ファイル名の '", extension, "' を拡張子とみなして取り除き、'",
             layer, "' に書き込みます");
}

std::string OutputFolderMissing(std::string_view folder) {
  return Cat("出力先のフォルダー '", folder,
             "' がありません。フォルダーを作るか、"
             "別の出力先を指定してください");
}

std::string OutputFolderReadOnly(std::string_view folder) {
  return Cat("出力先のフォルダー '", folder,
             "' に書き込めません (読み取り専用か、書き込む権限が"
             "ありません)。別の出力先を指定してください");
}

std::string OutputNotAFile(std::string_view file, bool folder) {
  // The quote opened before the file name is closed inside both alternatives, so a new alternative
  // has to begin with "'" as well.
  return Cat("'", file,
             folder ? "' はフォルダーです。"
                    : "' はファイルではありません (パイプや装置など)。",
             "別の出力ファイル名を指定してください");
}

std::string OutputIsInput(std::string_view file) {
  return Cat("出力ファイル ", file,
             " は入力ファイルそのものです。入力ファイルを上書きしないよう、"
             "別の出力ファイル名を指定してください");
}

// --- Writing and replacing the layer -----------------------------------------

std::string LayerLimit(std::string_view file, std::uint64_t limitBytes) {
  // The limit is printed in full as bytes, without rounding to a larger unit; it is the same value
  // that LayerLimitError keeps in limit_.
  return Cat(file, " が ", std::to_string(limitBytes),
             " バイトの上限を超えるため、書き込みを中止しました。"
             "入力ファイルを分割して変換するか、GeoPackage (.gpkg) "
             "に出力してください");
}

std::string FileInUse(std::string_view file) {
  return Cat("'", file,
             "' は別のプログラムが開いています。QGIS "
             "などでこのファイルを閉じてから、もう一度実行してください");
}

std::string OutputBusy(std::string_view file) {
  return Cat("'", file,
             "' は別の変換が書き込み中です。その変換が終わってから、"
             "もう一度実行してください");
}

std::string LockLost(std::string_view lockFile, std::string_view layerFile) {
  // The lock file comes first and the layer second, in the same order as in the LockLostError
  // constructor. The sentence promises that the layer was not replaced, so it suits only a stop
  // before anything was moved.
  return Cat("ほかの変換を締め出すためのファイル '", lockFile,
             "' が途中で消されたため、'", layerFile,
             "' を置き換えずに止めました。同じ出力に書いている"
             "変換がないか確かめてから、もう一度実行してください");
}

std::string StagedFileRemoved(std::string_view temporaryFile) {
  return Cat("一時ファイル '", temporaryFile,
             "' が途中で消されました。出力先のフォルダーをほかのプログラムが"
             "片付けていないか確かめてください");
}

std::string HeaderMismatch(std::string_view dataSet,
                           std::string_view differences) {
  // The differences are placed inside parentheses as they come. The HeaderColumn functions below
  // return phrases without a closing "。" that fit there. The text also states that nothing was
  // written, so it must be raised before any output is in place.
  return Cat(
      "見出し行の列名が", dataSet, "のものとほぼ同じですが、一致しません (",
      differences,
      ")。このまま読むと意味のない点になるため、何も書いていません。"
      "ダウンロードしたままのファイルを指定するか、見出し行を直してから、"
      "もう一度変換してください");
}

std::string HeaderColumnMissing(std::string_view column) {
  return Cat("列「", column, "」がありません");
}

std::string HeaderColumnExtra(std::string_view column,
                              std::string_view dataSet) {
  return Cat("列「", column, "」は", dataSet, "にはありません");
}

std::string HeaderColumnRepeated(std::string_view column) {
  return Cat("列「", column, "」が二度あります");
}

std::string HeaderColumnMisspelt(std::string_view written,
                                 std::string_view meant) {
  // The name found in the file comes first and the expected one second; swapped, the message would
  // tell the user to put the mistake in.
  return Cat("列「", written, "」は「", meant, "」のはずです");
}

std::string ForeignTable(std::string_view file, std::string_view table) {
  // The file is named twice, once for where the table was found and once for what to move away.
  // The sentence says that nothing was changed, so the check behind it has to come before the old
  // file is touched.
  return Cat("'", file, "' には、このプログラムが書いたのではないテーブル '",
             table,
             "' があります。置き換えるとそのテーブルも失われるため、何も"
             "変えていません。別の出力名を選ぶか、'",
             file, "' を削除または移動してから、もう一度実行してください");
}

std::string CommitPending(std::string_view layerFile, std::string_view where,
                          std::string_view cause,
                          const std::vector<std::string>& earlierFiles) {
  // Builds the part about the earlier layer separately, because the list of names is optional.
  // With the files a.shp and a.dbf it becomes "以前のレイヤーは消していません。今は 'a.shp', 'a.dbf' にあります"; with
  // none, only the first clause remains.
  std::string kept = "以前のレイヤーは消していません";
  if (!earlierFiles.empty()) {
    kept += "。今は ";
    for (std::size_t i = 0; i < earlierFiles.size(); ++i) {
      // The comma is written before each name but the first, so the list does not end with one.
      if (i > 0) kept += ", ";
      kept += Cat("'", earlierFiles[i], "'");
    }
    kept += " にあります";
  }
  // The place and the cause are joined without a space: where is either empty or already ends in
  // ": ", as the Where helper in errors.cpp makes it. The last sentence promises that a further
  // run under the same output name finishes the replacement.
  return Cat("新しいレイヤーは書き終えましたが、まだ '", layerFile,
             "' の場所に置けていません (", where, cause, ")。", kept,
             "。同じ出力名でもう一度実行すると、置き換えを終えます");
}

std::string CommitUndone(std::string_view layerFile, std::string_view where,
                         std::string_view cause) {
  // Says that the earlier layer is back under its old name, where CommitPending says that it is
  // still kept elsewhere. Choosing the wrong one of the two sends the user looking for files in
  // the wrong place. As there, where brings its own ": ".
  return Cat("新しいレイヤーを '", layerFile, "' の場所に置けませんでした (",
             where, cause,
             ")。以前のレイヤーを元の名前に戻しました。ほかのプログラムが"
             "ファイルを使っていないか確かめてから、もう一度実行してください");
}

std::string OwnFileUnreadable() {
  return "書き込んだばかりのページを、ディスクから正しく読み戻せません"
         "でした (ディスクの故障か、書き込みの失敗です)。以前のレイヤーは"
         "そのままです。ディスクを確かめるか、別の出力先を指定してから、"
         "もう一度実行してください";
}

std::string RunStopped() { return "変換を中止しました"; }

std::string TableSources(std::string_view sources) {
  return Cat("入力: ", sources);
}

// --- Warnings ----------------------------------------------------------------

std::string SystemsMixed(int before, int epsg, std::string_view where,
                         std::string_view undeclared) {
  // The second system is named twice, so it is formed once. From 4612 to 6668 the text reads
  // "EPSG:4612 と EPSG:6668 にわたる (…から EPSG:6668)", with the place where the change was first met.
  const std::string second = "EPSG:" + std::to_string(epsg);
  // The consequence in undeclared stands between "ため、" and "。", so it must be a complete clause
  // without a full stop. The other warnings with this parameter use it the same way.
  return Cat("座標参照系が EPSG:", std::to_string(before), " と ", second,
             " にわたる (", where, "から ", second, ") ため、", undeclared,
             "。座標参照系ごとに入力を分けて変換すると、それぞれに座標系が"
             "付きます");
}

std::string SystemInvalid(std::string_view where, std::string_view text,
                          std::string_view undeclared) {
  // An empty value gets its own wording, since quoting it would show only '' to the user. The
  // first arm is made a std::string to match the type that Cat returns in the second.
  return Cat(where, "の座標参照系",
             text.empty() ? std::string("が空の")
                          : Cat(" '", text, "' が EPSG コードでない"),
             "ため、", undeclared,
             "。その行を直して変換し直すか、GIS でレイヤーの座標系を指定して"
             "ください");
}

std::string KeysMissing(std::string_view master, std::string_view where,
                        std::int64_t count, bool dropped) {
  // The flag dropped must match what was really done with the rows: true says they went to the
  // error list unconverted, false that they were written with empty names. The master is named
  // twice, as the table searched and as the one to check.
  return Cat(std::to_string(count), " 行はコードが", master,
             "に見つからないため、",
             dropped ? "変換せずにエラーの一覧に書きました"
                     : "名前を空にして書き込みました",
             " (最初は", where, ")。同じ時点の", master,
             "を一緒に指定しているか確かめてください");
}

std::string ZonesMixed(int before, int zone, std::string_view where,
                       std::string_view undeclared) {
  // The same pattern as SystemsMixed, but with zone numbers: zones 8 and 9 give "8 と 9 にわたる (…から
  // 9)". The advice is to split the input by zone, since one layer can declare only one of them.
  const std::string second = std::to_string(zone);
  return Cat("座標系番号が ", std::to_string(before), " と ", second,
             " にわたる (", where, "から ", second, ") ため、", undeclared,
             "。平面直角座標系の系ごとに入力を分けて変換すると、それぞれに座標"
             "系が付きます");
}

// "～" (U+FF5E) has a place in code page 932; "〜" has none.
std::string ZoneInvalid(std::string_view where, std::string_view text,
                        std::string_view undeclared) {
  // A zone of "20" gives " '20' が 1～19 のいずれでもない", and an empty one "が空の". Both forms run on into
  // the following "ため、", so a new wording has to end in a form that can stand before it.
  return Cat(where, "の座標系番号",
             text.empty() ? std::string("が空の")
                          : Cat(" '", text, "' が 1～19 のいずれでもない"),
             "ため、", undeclared,
             "。その行を直して変換し直すか、GIS でレイヤーの座標系を指定して"
             "ください");
}

std::string FarFromTown(std::int64_t count, std::string_view where, double km) {
  std::array<char, 16> text{};
  // "%g" drops trailing zeros, so 5.0 prints as "5" and 0.5 as "0.5". Six significant digits with
  // sign and exponent take at most 13 characters, which leaves room in the 16 for the terminator.
  std::snprintf(text.data(), text.size(), "%g", km);
  return Cat(std::to_string(count), " 点が町字の代表点から ", text.data(),
             " km を超えて離れています (最初は", where,
             ")。位置のずれた点かもしれません。距離はフィールド dist_m "
             "にあります");
}

std::string SystemsOfRows(std::string_view table, std::int64_t jgd2000,
                          std::int64_t jgd2011, int declared) {
  // Only 4612 is recognised; any other declared code is treated as 6668 in the wording, although
  // the code printed at the end is the one passed in.
  const bool is2000 = declared == 4612;
  // The larger count is picked by the declared code and not by comparing the two, so the caller
  // has to declare the system that most points have. With 900 points in JGD2000, 100 in JGD2011
  // and 4612 declared, the text says that 100 of 1000 points are EPSG:6668 and the others
  // EPSG:4612.
  const std::int64_t more = is2000 ? jgd2000 : jgd2011;
  const std::int64_t fewer = is2000 ? jgd2011 : jgd2000;
  return Cat(
      table.empty() ? std::string("レイヤー") : Cat("テーブル '", table, "' "),
      "の ", std::to_string(more + fewer), " 点のうち ", std::to_string(fewer),
      " 点は ", is2000 ? "EPSG:6668 (JGD2011)" : "EPSG:4612 (JGD2000)",
      "、ほかは ", is2000 ? "EPSG:4612 (JGD2000)" : "EPSG:6668 (JGD2011)",
      " の座標です。座標は換算せずにすべて書き込み、多い方の EPSG:",
      std::to_string(declared),
      " として宣言しました。各点の系は rep_srid にあります。二つの系の値は"
      "東日本の 2011 年の地震で動いた地域でだけ異なります (最大で数 m)");
}

std::string SystemNotJgd(std::string_view where, std::string_view column,
                         std::string_view text) {
  // Unlike the mixed-system warnings above, this one reports that the conversion stopped. It
  // quotes both the column and its value, since the remedy is to go back to the unedited file.
  return Cat(
      where, "の ", column, " '", text,
      "' は JGD2000 (EPSG:4612) と JGD2011 (EPSG:6668) の経緯度の"
      "どちらでもないため、変換を止めました。アドレス・ベース・レジストリ"
      "の配布のままのファイルを指定してください");
}

std::string SystemUnreadableEntry(std::string_view text) {
  // Begins with "行で", so it reads on from text placed before it, and it closes with its own "。".
  // Shown alone it would lack its beginning.
  return Cat("行で座標参照系 '", text,
             "' が EPSG コードでないため変換しませんでした。");
}

// --- Counts, places and summaries --------------------------------------------

std::string InputLine(std::string_view input, std::int64_t line) {
  // Puts the line into running text, where it is followed by particles such as "の" or "から".
  // FileAndLine uses parentheses instead, for a place that stands by itself.
  return Cat(input, " ", std::to_string(line), " 行目");
}

std::string FileAndLine(std::string_view file, std::int64_t line) {
  // A line of 0 or less means that no line is known, and then the name stands alone: ("a.csv", 12)
  // gives "a.csv (12 行目)" and ("a.csv", 0) gives "a.csv".
  if (line <= 0) return std::string(file);
  return Cat(file, " (", std::to_string(line), " 行目)");
}

std::string Records(std::string_view count) { return Cat(count, " 件"); }

std::string TableRecords(std::string_view table, std::string_view level,
                         std::int64_t records) {
  return Cat("テーブル '", table, "' (", level, ") に ",
             std::to_string(records), " 件");
}

std::string Written(std::string_view written, std::string_view table,
                    std::int64_t rejected, std::string_view errorList,
                    std::int64_t blankLines) {
  // The sentence grows in Japanese word order: what was written, into which table, then the verb.
  // So the optional table has to be added before "書き込みました". With "120 件", no table, 3 rejected
  // rows and the list out.err, the result is "120 件のレコードを書き込みました。除外した行: 3 (一覧: out.err)".
  std::string text = Cat(written, "のレコードを");
  if (!table.empty()) text.append(Cat("テーブル '", table, "' に"));
  text.append(Cat("書き込みました。除外した行: ", std::to_string(rejected)));
  if (!errorList.empty()) text.append(Cat(" (一覧: ", errorList, ")"));
  // Blank lines are mentioned only when there were some, while the rejected count above is printed
  // even when it is 0, so that a clean run says so.
  if (blankLines > 0) {
    text.append(Cat("。空行: ", std::to_string(blankLines)));
  }
  return text;
}

// --- Address matching ------------------------------------------------------

std::string ReferenceMissing(const std::string& file) {
  // Takes the raw file name and makes it readable here, so a caller must not convert it first.
  // This differs from the functions above, which insert the name they are given.
  return "参照レイヤー " + DisplayFileName(file) +
         " が見つかりません。varnolt で変換したシェープファイル (.shp) か "
         "GeoPackage (.gpkg) を指定してください。";
}

std::string ReferenceUnreadable(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " を読めません。壊れているか、varnolt "
         "で変換したレイヤーではありません。変換し直してください。";
}

std::string ReferenceIsView(const std::string& file, const std::string& table) {
  return "参照レイヤー " + DisplayFileName(file) + " のレイヤー「" + table +
         "」は表ではなくビューのため、読みません。varnolt "
         "で変換したレイヤーを指定してください。";
}

std::string ReferenceHasNoLevel(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " には街区レベルと大字・町丁目レベルのどちらのフィールドもありませ"
         "ん。varnolt で位置参照情報を変換したレイヤーを指定してください。";
}

std::string ReferenceKindUnknown(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " の種類が分かりません。拡張子が .shp か .gpkg のレイヤーを指定し"
         "てください。";
}

std::string ReferencesDisagree(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " の測地系が先の参照レイヤーと異なります。同じ測地系 (--datum) "
         "で変換したレイヤーを指定してください。";
}

std::string NoReference() {
  return "参照レイヤーがありません。--data で varnolt "
         "が変換したレイヤーを指定してください。";
}

std::string InputEmpty(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は空です。見出し行のある CSV ファイルを指定してください。";
}

std::string InputShrank(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は読んでいる間に短くなりました。ほかのプログラムが書き終えてから、"
         "もう一度実行してください。";
}

std::string InputNotCsv(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は CSV ファイルではありません。Excel などで CSV "
         "形式に保存したファイルを指定してください。";
}

std::string LooksLikeAddressList(const std::string& shownName) {
  // The parameter is a name already made readable and is inserted unchanged, unlike the raw names
  // its neighbours take. The menu entry and program name are spelled out in the text and have to
  // follow any renaming.
  return shownName +
         " は住所の一覧のようです (「住所」か「所在地」の列があります)。"
         "位置参照情報の変換ではなく、住所に位置を求めるには「住所から位置を"
         "求める」(スタートメニューの「住所から位置を求める (varnolt)」、"
         "varnolt-match-window) を使ってください";
}

std::string MaxDistanceInvalid(const std::string& given) {
  return "--max-distance には正の数 (メートル) を指定してください: " + given;
}

std::string InputCrsInvalid(const std::string& given) {
  // The two ranges hold 19 zones each, so zone 9 is 2451 in JGD2000 (2443 + 8) and 6677 in JGD2011
  // (6669 + 8). The list is plain text: a system newly accepted by the option has to be added here
  // by hand, and in MatchUsage and PointLayerSystemUnknown too.
  return "--input-crs には EPSG コードを指定してください: 緯度経度の 4612 "
         "(JGD2000)、6668 (JGD2011)、4326 (WGS 84)、平面直角座標系の "
         "2443〜2461 (JGD2000 の 1〜19 系)、6669〜6687 (JGD2011 の 1〜19 "
         "系): " +
         given;
}

std::string PointLayerUnreadable(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は GeoPackage の点のレイヤーとして読めません。点のレイヤーの "
         ".gpkg か、緯度と経度の列がある CSV・.xlsx を指定してください";
}

std::string PointLayerNotFound(const std::string& file,
                               const std::string& layer) {
  // An empty layer name means that none was asked for, so the text says that the file has no point
  // layer at all. The parentheses around the conditional are needed, because + binds more tightly
  // than ?:.
  return "入力ファイル " + DisplayFileName(file) +
         (layer.empty() ? std::string(" に点のレイヤーがありません")
                        : " にレイヤー「" + layer + "」がありません");
}

std::string PointLayerSystemUnknown(const std::string& file, int epsg) {
  // An epsg of 0 stands for an unknown system and is shown as "不明"; any other value is shown with
  // its number, for example "EPSG:3857".
  return "入力ファイル " + DisplayFileName(file) + " の座標系 (" +
         (epsg == 0 ? std::string("不明") : "EPSG:" + std::to_string(epsg)) +
         ") は読めません。緯度経度 (4612、6668、4326) か平面直角座標系 "
         "(2443〜2461、6669〜6687) にするか、QGIS の「位置から住所を求める」を"
         "使ってください";
}

std::string ReverseOptionAlone() {
  return "--lat、--lon、--max-distance、--input-crs は --reverse "
         "といっしょに指定してください";
}

std::string PointColumnsMissing(const std::string& file,
                                const std::string& columns) {
  // The column pairs tried by default are listed in the text, and the file's real columns come
  // last, so that the user can copy a name from them. The list here must stay in step with the
  // names the search accepts.
  return "入力ファイル " + DisplayFileName(file) +
         " に緯度と経度の列が見つかりません (lat と lon、緯度 と 経度、"
         "latitude と longitude、y と x、fY と fX)。--lat と --lon で列名を"
         "指定してください。列: " +
         columns;
}

std::string PointColumnsNotFound(const std::string& file,
                                 const std::string& column,
                                 const std::string& columns) {
  return "入力ファイル " + DisplayFileName(file) + " に列「" + column +
         "」がありません。列: " + columns;
}

std::string PointProblem(int kind, std::int64_t rows, std::int64_t firstLine) {
  // kind is used directly as the index, so it must lie between 0 and 3, and the order of these
  // texts is part of the contract with the caller. A new kind needs its text at the matching
  // position and a larger array size.
  static constexpr std::array<std::string_view, 4> kWhat = {
      "緯度か経度が空です", "緯度か経度が数ではありません",
      "緯度が 90 を超えています。緯度と経度が入れ替わっているようです",
      "位置が日本の外 (または 0, 0) です"};
  return std::to_string(rows) + " 行は" +
         std::string(kWhat[static_cast<std::size_t>(kind)]) + " (最初は " +
         std::to_string(firstLine) + " 行目)。その行は一致レベル 0 です";
}

std::string ReferenceRowsDropped(std::int64_t rows) {
  return "参照データの " + std::to_string(rows) +
         " 行は位置がないので読みませんでした (varnolt-cli "
         "で変換すると、その行がエラーリストに載ります)。";
}

std::string WorkbookProtected(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " はパスワードで保護された Excel ブックで、開けません。Excel で開き、"
         "「ファイル」→「情報」→「ブックの保護」でパスワードを外して保存し"
         "直してから指定してください。";
}

std::string WorkbookOldFormat(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は古い形式 (.xls) の Excel ブックで、読めません。Excel で開き、"
         "「名前を付けて保存」で「Excel ブック (*.xlsx)」を選んで保存し直して"
         "ください。";
}

std::string WorkbookNotOne(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は Excel ブック (.xlsx) ではありません。Excel ブックか CSV "
         "ファイルを指定してください。";
}

std::string WorkbookBinary(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は Excel バイナリ ブック (.xlsb) で、読めません。Excel で開き、"
         "「名前を付けて保存」で「Excel ブック (*.xlsx)」を選んで保存し直して"
         "ください。";
}

std::string WorkbookOpenDocument(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は OpenDocument のスプレッドシート (.ods) で、読めません。"
         "LibreOffice などで「Excel 2007-365 (.xlsx)」形式に保存し直して"
         "ください。";
}

std::string WorkbookNoSheet(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " には表示されているシートがありません。";
}

std::string SheetNotFound(const std::string& file, const std::string& sheet,
                          const std::string& sheets) {
  // The sheets that do exist are joined by the caller and placed last, where a long list does not
  // tear the instruction apart.
  return "入力ファイル " + DisplayFileName(file) + " にシート「" + sheet +
         "」がありません。--sheet でシートの名前を指定してください。シート: " +
         sheets;
}

std::string AddressColumnMissing(const std::string& file,
                                 const std::string& columns) {
  return "入力ファイル " + DisplayFileName(file) +
         " に住所の列が見つかりません。--address で列名を指定してください。"
         "列: " +
         columns;
}

std::string AddressColumnNotFound(const std::string& file,
                                  const std::string& column,
                                  const std::string& columns) {
  return "入力ファイル " + DisplayFileName(file) + " に列「" + column +
         "」がありません。列: " + columns;
}

std::string OutputKindUnknown(const std::string& file) {
  return "出力ファイル " + DisplayFileName(file) +
         " の種類が分かりません。拡張子を .csv、.gpkg または .shp "
         "にしてください。";
}

std::string QuoteNotClosed(const std::string& file, std::int64_t line) {
  // The line is the one where the quote opens, not the one where reading stopped. Since an
  // unclosed quote swallows the rest of the file into one field, the end of the file would tell
  // the user nothing.
  return "入力ファイル " + DisplayFileName(file) + " の " +
         std::to_string(line) +
         " 行目で始まる \" が閉じていません。このままでは、そこからファイルの"
         "終わりまでが一つの欄になります。その行を直すか、Excel で開いて保存し"
         "直してください。";
}

std::string EncodingBroken(const std::string& file, std::string_view encoding,
                           std::int64_t line, std::int64_t lines) {
  // The first number is the line of the first bad text and the second the count of lines affected;
  // both have the same type, so their order needs care. The encoding is copied into a std::string
  // because a string_view cannot be joined to one with +.
  return "入力ファイル " + DisplayFileName(file) + " の " +
         std::to_string(line) + " 行目など " + std::to_string(lines) +
         " 行に、" + std::string(encoding) +
         " として読めないバイトがありました。その文字は � として読んで"
         "います。ファイルが途中で切れていないか、保存したときの文字コードを"
         "確かめてください。";
}

std::string HeaderUndecodable(const std::string& file,
                              std::string_view encoding) {
  // More serious than EncodingBroken: when the header cannot be read, the address column cannot be
  // looked up, so the advice is to save the file again in a known format.
  return "入力ファイル " + DisplayFileName(file) + " の見出し行を " +
         std::string(encoding) +
         " として読めないため、住所の列を探せません。Excel で「CSV UTF-8 "
         "(コンマ区切り)」か「CSV (コンマ区切り)」の形式で保存し直して"
         "ください。";
}

std::string RowsShort(std::int64_t rows, std::int64_t firstLine) {
  return std::to_string(rows) +
         " 行は見出し行より欄が少ないため、足りない欄を"
         "空にしました (最初は " +
         std::to_string(firstLine) + " 行目)。";
}

std::string RowsLong(std::int64_t rows, std::int64_t firstLine, bool kept) {
  // The extra fields meet different fates by output format: kept means they were written after the
  // added columns, otherwise they were left out and the text points to .csv as the way to keep
  // them.
  return std::to_string(rows) + " 行は見出し行より欄が多く (最初は " +
         std::to_string(firstLine) + " 行目)、" +
         (kept ? std::string("余った欄は追加の列の後ろに書きました。")
               : std::string("余った欄はこの形式には書けません。残すには "
                             ".csv に出力してください。"));
}

std::string ColumnsRenamed(const std::string& renamed) {
  return "入力の列 " + renamed +
         " は追加する列と同じ名前のため、後ろに _1 などを付けました。";
}

std::string TooManyColumns(std::string_view format, std::size_t columns,
                           std::size_t added, std::size_t most) {
  // The input's columns and the added ones are printed apart and not summed, so the user can see
  // how many to remove: with a limit of 255, 250 columns and 10 added, at least 5 have to go.
  return std::string(format) + " に書ける列は " + std::to_string(most) +
         " 列までです (入力の " + std::to_string(columns) + " 列と追加の " +
         std::to_string(added) +
         " 列)。出力を .csv にするか、要らない列を消してからもう一度実行して"
         "ください。";
}

std::string TooManyRows(std::string_view format, std::int64_t rows,
                        std::int64_t most) {
  // Both counts leave out the header, as the wording says, so the caller has to take it off the
  // format's limit first. An .xlsx sheet has 1048576 rows, which leaves 1048575 here.
  return std::string(format) + " のシートに書ける行は見出しのほかに " +
         std::to_string(most) + " 行までです (入力は " + std::to_string(rows) +
         " 行)。出力を .csv にするか、リストを分けてからもう一度実行して"
         "ください。";
}

// The index of byLevel is the match level, and undecided holds the part of levels 0 to 2 that
// stopped at a tie. Subtracting it keeps a row from being counted twice. With 100 rows, byLevel
// {10, 4, 6, 30, 40, 10} and undecided {3, 1, 2}, the text shows 10, 40, 30, 4, 3, 6 undecided and
// 7 unmatched, which add up to 100. Without houses the count of level 5 is not shown, so it should
// be 0 then.
std::string Placed(std::int64_t rows, std::string_view column, bool houses,
                   std::span<const std::int64_t, 6> byLevel,
                   std::span<const std::int64_t, 3> undecided,
                   std::int64_t unplaced, std::string_view errorList) {
  // A row that stopped between equally good places is counted there, not
  // with the rows that went no further.
  std::string text =
      "住所 " + std::to_string(rows) + " 行 (列「" + std::string(column) +
      "」): " +
      (houses ? "住居番号まで " + std::to_string(byLevel[5]) + "、"
              : std::string()) +
      "街区まで " + std::to_string(byLevel[4]) + "、大字・町丁目まで " +
      std::to_string(byLevel[3]) + "、市区町村まで " +
      std::to_string(byLevel[2] - undecided[2]) + "、都道府県まで " +
      std::to_string(byLevel[1] - undecided[1]) + "、候補が複数で決まらない " +
      std::to_string(undecided[0] + undecided[1] + undecided[2]) +
      "、一致なし " + std::to_string(byLevel[0] - undecided[0]) + "。";
  // The error list is named only when rows went into it; with unplaced at 0 the name is not used
  // and may be empty.
  if (unplaced > 0) {
    text += "位置の決まらない " + std::to_string(unplaced) + " 行は " +
            FileNameForDisplay(std::string(errorList)) + " に書きました。";
  }
  return text;
}

std::string Named(std::int64_t rows, std::string_view columns,
                  std::span<const std::int64_t, 6> byLevel, double maxMetres) {
  // "%g" keeps six significant digits: 1000 prints as "1000" and 1500000 as "1.5e+06". Only levels
  // 5, 4, 3 and 0 are reported, because a reverse search ends at a house, a block or a town or
  // finds nothing; counts in byLevel[1] and byLevel[2] would go unseen.
  std::array<char, 32> metres{};
  std::snprintf(metres.data(), metres.size(), "%g", maxMetres);
  return "位置 " + std::to_string(rows) + " 行 (列「" + std::string(columns) +
         "」): 住居番号 " + std::to_string(byLevel[5]) + "、街区 " +
         std::to_string(byLevel[4]) + "、大字・町丁目 " +
         std::to_string(byLevel[3]) + "、" + metres.data() + " m 以内になし " +
         std::to_string(byLevel[0]) + "。";
}

// --- The command lines ------------------------------------------------------

std::string Usage(std::string_view program, std::string_view kinds,
                  std::string_view tables) {
  // The source splits the literals to fit its own width; only the written \n breaks a line of the
  // help. The program name goes in with append, since + does not join a string and a string_view.
  // Facts such as the 64 KB line limit, the 5 km distance, the defaults and the exit codes are
  // plain text here and must be changed together with the code that sets them.
  return std::string("使い方: ").append(program) +
         " [--xy] [--datum jgd2000|jgd2011|none] [--format shp|gpkg]\n"
         "       INPUT... OUTPUT\n"
         "\n"
         "位置参照情報の CSV ファイル INPUT (いくつでも、順に) を、"
         "一つのポイントの\n"
         "レイヤー OUTPUT に変換します: シェープファイル (.shp .shx .dbf .cpg "
         ".prj)、または\n"
         "GeoPackage (OUTPUT が .gpkg で終わるとき、または --format "
         "gpkg)。\n" +
         std::string(kinds) +
         " を見出し行で"
         "見分けて読みます。\n"
         "いくつものレベルを一度に変換するときは GeoPackage に出力します: "
         "レベルごとに一つの\n"
         "テーブル (" +
         std::string(tables) +
         ") になります。\n"
         "緯度・経度が 0.000001 未満の行は変換せず、その行番号を OUTPUT の "
         ".err に追記します。\n"
         "INPUT にはダウンロードした ZIP ファイルもそのまま指定できます: "
         "中の .csv ファイルを\n"
         "すべて順に読みます (展開は不要です)。フォルダーを指定すると、"
         "その中の .csv と .zip を\n"
         "名前の順に読みます (サブフォルダーは読みません)。"
         "同じファイルは一度だけ読みます。\n"
         "パイプや装置からは読めません。64 KB を超える行はファイルの"
         "誤りとして止まります。\n"
         "\n"
         "アドレス・ベース・レジストリの位置参照拡張も読みます。点のファイルと"
         "、"
         "その名前の\n"
         "あるマスターを一緒に指定してください "
         "(見出しは英語・日本語のどちらでも):\n"
         "  町字 (OUTPUT_machiaza)       mt_town_pos_prefNN.csv.zip と "
         "mt_town_all.csv.zip\n"
         "                               (または mt_town_prefNN.csv.zip)\n"
         "  住居表示-街区 (OUTPUT_rsdt_blk) mt_rsdtdsp_blk_pos_prefNN.csv.zip、"
         "mt_town_…、\n"
         "                               mt_rsdtdsp_blk_prefNN.csv.zip\n"
         "  住居表示-住居 (OUTPUT_rsdt)   mt_rsdtdsp_rsdt_pos_prefNN.csv.zip、"
         "mt_town_…、\n"
         "                               mt_rsdtdsp_rsdt_prefNN.csv.zip\n"
         "  地番 (OUTPUT_parcel)         mt_parcel_pos_cityNNNNNN.csv.zip、"
         "mt_town_…、\n"
         "                               mt_parcel_cityNNNNNN.csv.zip "
         "(市区町村ごと)\n"
         "全国パッケージの ZIP の中の ZIP もそのまま読みます。座標のない行は"
         "変換せず .err に\n"
         "書きます。町字の位置参照拡張も一緒に指定すると、各点に町字の代表点か"
         "らの"
         "距離\n"
         "(dist_m) が付き、5 km を超えて離れた点の数を知らせます。\n"
         "\n"
         "  --xy           平面直角座標 (Ｙ座標を x、Ｘ座標を y) "
         "でポイントを置く\n"
         "                 (街区レベルのみ。大字・町丁目レベルにはありません)\n"
         "  --datum D      座標系の測地系: jgd2000 (既定)、jgd2011、none "
         "(宣言しない)\n"
         "                 宣言が変わるだけで、座標値は変換しません。配布元の"
         "形式説明が\n"
         "                 「世界測地系(日本測地系2000)」としているため "
         "JGD2000 "
         "が既定です。\n"
         "                 データが JGD2011 で作られていると分かっているときに"
         " jgd2011 を\n"
         "                 選んでください\n"
         "  --format F     出力形式: shp (既定) か gpkg (GeoPackage: "
         "全国を一つに、UTF-8)\n"
         "  -q, --quiet    進み具合を表示しない\n"
         "  --progress=plain\n"
         "                 呼び出すプログラム向けに、進み具合を標準エラーへ"
         "一行ずつ書く:\n"
         "                 progress 入力番号/入力数 全体の% 書いたレコード数 "
         "入力名\n"
         "                 (このときの出力はどの環境でも UTF-8)\n"
         "  --stop-on-stdin 標準入力が閉じられるか何か書かれたら中止する "
         "(呼び出すプログラム向け)\n"
         "  -h, --help     この説明を表示する\n"
         "      --version  バージョンを表示する\n"
         "  --             これより後はすべてファイル名として扱う\n"
         "\n"
         "例:\n"
         "  varnolt-cli 13000-22.0a.zip 13000-17.0b.zip tokyo.gpkg\n"
         "                 (ダウンロードした二つのレベルを一つの GeoPackage "
         "に)\n"
         "  varnolt-cli --xy --datum jgd2011 07_2013.csv fukushima.shp\n"
         "                 (平面直角座標で、JGD2011 と宣言したシェープ"
         "ファイルに)\n"
         "  varnolt-cli mt_town_pref13.csv.zip mt_town_pos_pref13.csv.zip\n"
         "              mt_rsdtdsp_rsdt_pref13.csv.zip "
         "mt_rsdtdsp_rsdt_pos_pref13.csv.zip tokyo.gpkg\n"
         "                 (東京都の住居と町字の点を、名前を付けて一つの "
         "GeoPackage に)\n"
         "\n"
         "終了コード: 0 成功、1 変換の失敗、2 使い方の誤り\n";
}

std::string UsageHint(std::string_view program) {
  return Cat("詳しくは '", program, " --help' を参照してください");
}

// For an option given without its value, while FormatInvalid quotes a value that was not accepted.
// The two datum messages below divide the cases in the same way, and all four spell out the
// allowed values, so a new one has to be added to each text and to Usage.
std::string FormatMissing() {
  return "--format には shp か gpkg を指定してください";
}

std::string FormatInvalid(std::string_view value) {
  return Cat("--format の値 '", value, "' は使えません (shp か gpkg)");
}

std::string DatumMissing() {
  return "--datum には jgd2000、jgd2011、none のいずれかを指定してください";
}

std::string DatumInvalid(std::string_view value) {
  return Cat("--datum の値 '", value,
             "' は使えません (jgd2000、jgd2011、none のいずれか)");
}

std::string UnknownOption(std::string_view option) {
  return Cat("不明なオプションです: ", option);
}

std::string NamesMissing() {
  return "入力ファイル名と出力ファイル名を指定してください";
}

std::string MatchUsage(std::string_view program) {
  // The program name appears in both usage lines, since --reverse has its own form. The levels 0
  // to 5 explained below are the ones that Placed and Named use as indexes into byLevel, so
  // renumbering them means changing all three. The default distance of 1000 m and the accepted
  // column names are also only text here.
  return std::string("使い方: ").append(program) +
         " --data 参照 [--data 参照]... [--address 列名]... [--sheet シート名] "
         "[-q] [--progress=plain] 入力 出力\n"
         "       " +
         std::string(program) +
         " --reverse --data 参照 [--data 参照]... [--lat 列名 --lon 列名] "
         "[--max-distance メートル] [--input-crs EPSG] [--sheet シート名] 入力 "
         "出力\n"
         "\n"
         "住所の一覧 (CSV か Excel ブック .xlsx) の各行に、位置参照情報や"
         "アドレス・ベース・レジストリから位置を求めます。\n"
         "\n"
         "  --data 参照          ダウンロードしたままのファイル (街区レベル・"
         "大字・町丁目レベルの\n"
         "                       ZIP、レジストリの位置参照と台帳の ZIP や CSV、"
         "それらを入れた\n"
         "                       フォルダー) か、varnolt-cli が書いたレイヤー "
         "(.gpkg か .shp)。\n"
         "                       何度でも指定できます。\n"
         "  --address 列名       住所の列。何度も指定すると、その順につないで"
         "一つの住所として\n"
         "                       読む "
         "(都道府県・市区町村・番地が別の列のとき)。"
         "省略すると、\n"
         "                       名前に「住所」か「所在地」を含む最初の列。\n"
         "  --sheet シート名     Excel ブックのシート。省略すると、表示されて"
         "いる最初のシート。\n"
         "  --reverse            逆に、各行の緯度・経度から住所を求める "
         "(逆ジオコーディング)。\n"
         "                       上限の距離内で最も細かいレベルの最も近い"
         "点 (住居、街区、町の順)\n"
         "                       の住所を書く。加わる列: pref, city, town, "
         "block, house, code,\n"
         "                       level, address, dist_m, near_town "
         "(上限内に何もないときの最寄りの町)。\n"
         "  --lat 列名, --lon 列名  緯度と経度の列。省略すると "
         "lat/lon、緯度/経度、"
         "\n"
         "                       latitude/longitude、y/x、fY/fX の名前の列。\n"
         "  --max-distance m     --reverse で探す上限の距離 (メートル、"
         "既定 1000)。\n"
         "  --input-crs EPSG     --reverse の点の座標系 (既定 緯度経度)。"
         "平面直角座標系\n"
         "                       (2443〜2461、6669〜6687) なら --lat の列が X "
         "(北向き)、\n"
         "                       --lon の列が Y (東向き)、メートル。\n"
         "  -q, --quiet          進み具合も結果の要約も表示しない "
         "(警告と誤りは\n"
         "                       表示する)。\n"
         "  --progress=plain     進み具合を「progress 1/1 割合 行数 入力」の行"
         "で標準エラーに\n"
         "                       書く (UTF-8)。\n"
         "  --stop-on-stdin      標準入力が閉じられるか 1 "
         "バイト届いたら中止する。\n"
         "  -h, --help           この説明を表示する。\n"
         "  --version            版を表示する。\n"
         "\n"
         "出力は拡張子で決まります: .csv (入力の列のあとに列を加えた CSV、"
         "入力と同じ文字コード。\n"
         "Excel ブックからは BOM 付き UTF-8)、.xlsx (Excel ブック。入力の"
         "セルの型と書式を保ち、\n"
         "コードは文字列、緯度・経度・一致レベルは数値)、"
         ".gpkg (ポイントの GeoPackage。位置の\n"
         "決まらない行はジオメトリなしで残る)、"
         ".shp (シェープファイル。位置の決まらない行は\n"
         "出力.err に行番号を書く)。\n"
         "加わる列: lat, lon (位置), level (0 一致なし, 1 都道府県, 2 "
         "市区町村, 3 大字・町丁目,\n"
         "4 街区・地番, 5 住居番号・地番の枝番), pref, city, town, block "
         "(一致した名前),\n"
         "code (大字町丁目コード), cands "
         "(同じ程度の候補が複数あって止まったときの候補数)、\n"
         "参照に住居があるときは house (住居番号。2-3 は住居番号 2 の "
         "住居番号2 が 3)、\n"
         "address (一致した場所の住所を参照の表記で), rest "
         "(住所のうち読まなかった"
         "部分:\n"
         "建物名や部屋番号)。市区町村・都道府県まで止まった行の位置は、その町の"
         "点の平均。\n";
}

std::string OptionValueMissing(std::string_view option) {
  // This text and the two after it close with their own "。", unlike the option messages further
  // up. Passing one to WithAdvice with some advice would double the full stop.
  return Cat(option, " のあとに値がありません。");
}

std::string MatchNamesMissing() {
  return "入力の CSV ファイルと出力を一つずつ指定してください。";
}

std::string MatchReferenceMissing() {
  return "参照レイヤーを --data で指定してください。";
}

}  // namespace varnolt::msg

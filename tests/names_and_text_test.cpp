#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "errors.h"
#include "messages.h"
#include "platform/sibling_name.h"
#include "test_support.h"
#include "text/text_encoding.h"

namespace varnolt {
namespace {

using test::Sjis;

TEST(SiblingFileNameTest, ReplacesOrAppendsTheExtension) {
  struct Case {
    std::string name;
    NameEncoding encoding;
    std::string expected;
  } cases[] = {
      {"C:\\out\\blocks.shp", NameEncoding::ShiftJis, "C:\\out\\blocks.dbf"},
      {"C:\\out.old\\blocks", NameEncoding::ShiftJis,
       "C:\\out.old\\blocks.dbf"},
      {"C:blocks", NameEncoding::ShiftJis, "C:blocks.dbf"},
      {"", NameEncoding::ShiftJis, ".dbf"},
      {"", NameEncoding::Utf8, ".dbf"},
      {"/data/out.old/blocks", NameEncoding::Utf8, "/data/out.old/blocks.dbf"},
      {"/data/out.old/blocks.shp", NameEncoding::Utf8,
       "/data/out.old/blocks.dbf"},
      {"blocks.tar.gz", NameEncoding::Utf8, "blocks.tar.dbf"},
      {"blocks.", NameEncoding::Utf8, "blocks.dbf"},
      {"./blocks", NameEncoding::Utf8, "./blocks.dbf"},
      // 表 is 0x95 0x5C: its second byte is no separator in Shift_JIS.
      {Sjis("表\\blocks"), NameEncoding::ShiftJis, Sjis("表\\blocks.dbf")},
      {Sjis("blocks.表"), NameEncoding::ShiftJis, "blocks.dbf"},
      {Sjis("blocks.表"), NameEncoding::Utf8, Sjis("blocks.表") + ".dbf"},
      {Sjis("C:\\ソ表.shp"), NameEncoding::ShiftJis, Sjis("C:\\ソ表.dbf")},
      {"/データ.v1/街区", NameEncoding::Utf8, "/データ.v1/街区.dbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SiblingFileName(c.name, ".dbf", c.encoding), c.expected)
        << c.name;
  }
}

TEST(FitToWidthTest, CutsAtTheLastWholeCharacter) {
  struct Case {
    std::string text;
    std::size_t width;
    TextEncoding encoding;
    std::string expected;
  } cases[] = {
      {"abc", 5, TextEncoding::ShiftJis, "abc"},
      {"abcdef", 4, TextEncoding::ShiftJis, "abcd"},
      {Sjis("あいう"), 6, TextEncoding::ShiftJis, Sjis("あいう")},
      {Sjis("あいう"), 5, TextEncoding::ShiftJis, Sjis("あい")},
      {Sjis("aあい"), 4, TextEncoding::ShiftJis, Sjis("aあ")},
      {Sjis("ｱｲｳｴ"), 3, TextEncoding::ShiftJis, Sjis("ｱｲｳ")},  // one byte each
      {Sjis("表表"), 3, TextEncoding::ShiftJis, Sjis("表")},
      {"あいう", 7, TextEncoding::Utf8, "あい"},
      {"aあ", 3, TextEncoding::Utf8, "a"},
      {"aあ", 4, TextEncoding::Utf8, "aあ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitToWidth(c.text, c.width, c.encoding), c.expected);
  }
}

TEST(TextEncodingTest, JudgesTheEncodingFromTheHeader) {
  EXPECT_EQ(DetectEncoding(Sjis("都道府県名,市区町村名")),
            TextEncoding::ShiftJis);
  EXPECT_EQ(DetectEncoding("都道府県名,市区町村名"), TextEncoding::Utf8);
  EXPECT_EQ(DetectEncoding("\xEF\xBB\xBF"
                           "ken,city"),
            TextEncoding::Utf8);
  EXPECT_EQ(DetectEncoding("ken,city"), TextEncoding::ShiftJis);
  EXPECT_EQ(DetectEncoding(""), TextEncoding::ShiftJis);
  // Valid Shift_JIS that is not valid UTF-8 (a lead byte without trail).
  EXPECT_EQ(DetectEncoding(Sjis("ｱ")), TextEncoding::ShiftJis);
  // The one rule the matcher reads a whole list by: UTF-8 cut inside its
  // last character stays UTF-8; a BOM before Shift_JIS stays Shift_JIS.
  EXPECT_EQ(DetectEncoding("都道府県名,市区町村名\xE5\xB8"),
            TextEncoding::Utf8);
  EXPECT_EQ(DetectEncoding("\xEF\xBB\xBF" + Sjis("都道府県名,市区町村名")),
            TextEncoding::ShiftJis);
}

TEST(SiblingFileNameTest, LastPathPartNeverSplitsACharacter) {
  struct Case {
    std::string name;
    std::string windows;  // on Windows: "\\", "/" and ":" separate
    std::string posix;    // elsewhere only "/"
  } cases[] = {
      {Sjis("C:\\データ\\表.shp"), Sjis("表.shp"), Sjis("C:\\データ\\表.shp")},
      // 表 and ソ end in 0x5C, which is no separator inside them.
      {Sjis("表ソ.shp"), Sjis("表ソ.shp"), Sjis("表ソ.shp")},
      {Sjis("C:\\ソ表\\out.dbf"), "out.dbf", Sjis("C:\\ソ表\\out.dbf")},
      {"C:/data/out.shp", "out.shp", "out.shp"},
      {"D:out.shp", "out.shp", "D:out.shp"},
      {"out", "out", "out"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(LastPathPart(c.name, NameEncoding::ShiftJis), c.windows);
#else
    EXPECT_EQ(LastPathPart(c.name, NameEncoding::Utf8), c.posix);
#endif
  }
  // A slash separates on Windows too, where people type it.
  EXPECT_EQ(
      SiblingFileName("C:/out.old/blocks", ".dbf", NameEncoding::ShiftJis),
      "C:/out.old/blocks.dbf");
}

// The folder a name is in, as a message names it: its last separator goes
// unless the rest would be another place.
TEST(SiblingFileNameTest, FolderOfNameKeepsARootAndADrive) {
  struct Case {
    std::string name;
    std::string windows;
    std::string posix;
  } cases[] = {
      {"out.shp", "", ""},
      {"data/out.shp", "data", "data"},
      {"/out.shp", "/", "/"},
      {"/a/b/out", "/a/b", "/a/b"},
      {"C:\\out.shp", "C:\\", ""},
      {"C:out.shp", "C:", ""},
      // 表 ends in 0x5C, which is no separator inside it.
      {Sjis("C:\\表\\out"), Sjis("C:\\表"), ""},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(FolderOfName(c.name, NameEncoding::ShiftJis), c.windows)
        << c.name;
#else
    EXPECT_EQ(FolderOfName(c.name, NameEncoding::Utf8), c.posix) << c.name;
#endif
  }
}

TEST(TextEncodingTest, DecodesCodePage932StrictlyIntoUtf8) {
  struct Case {
    std::string bytes;
    std::optional<std::string> utf8;  // nothing: not code page 932
  } cases[] = {
      {Sjis("西荻北四丁目 27"), "西荻北四丁目 27"},
      // NEC and IBM extensions, as the published files hold them.
      {Sjis("髙﨑①Ⅲ㈱"), "髙﨑①Ⅲ㈱"},
      {"\xB1\xDF", "ｱﾟ"},  // half-width katakana
      {"", ""},
      {"\x82\x20", std::nullopt},  // a lead byte without its trail
      {"a\x82", std::nullopt},     // cut off at the end
      {"\x80", std::nullopt},
      {"\xA0", std::nullopt},
      {"\xFD", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string out = "kept:";
    const bool ok = AppendCp932AsUtf8(c.bytes, out);
    EXPECT_EQ(ok, c.utf8.has_value()) << c.bytes;
    EXPECT_EQ(out, "kept:" + c.utf8.value_or("")) << c.bytes;
  }
}

TEST(TextEncodingTest, DecodesForDisplayAndShowsWhatDoesNotDecode) {
  EXPECT_EQ(DecodeForDisplay(Sjis("髙﨑 ①"), TextEncoding::ShiftJis), "髙﨑 ①");
  EXPECT_EQ(DecodeForDisplay("abc", TextEncoding::ShiftJis), "abc");
  EXPECT_EQ(DecodeForDisplay("a\x81", TextEncoding::ShiftJis), "a\\x81");
  EXPECT_EQ(DecodeForDisplay("\xA0x", TextEncoding::ShiftJis), "\\xA0x");
  // Bytes that are no character of code page 932, shown alike on every
  // platform (Windows' converter passes 0x80 on as U+0080).
  EXPECT_EQ(DecodeForDisplay("\x80\xFD\xFE\xFF\xA1", TextEncoding::ShiftJis),
            "\\x80\\xFD\\xFE\\xFF｡");
  EXPECT_EQ(DecodeForDisplay("街\xFF", TextEncoding::Utf8), "街\\xFF");
  // Control bytes, a NUL above all, are shown rather than passed on.
  using namespace std::string_literals;
  EXPECT_EQ(DecodeForDisplay("1\0zz\t\x7F"s, TextEncoding::ShiftJis),
            "1\\x00zz\\x09\\x7F");
  EXPECT_EQ(DecodeForDisplay("1\0\r"s, TextEncoding::Utf8), "1\\x00\\x0D");
}

}  // namespace
}  // namespace varnolt

namespace varnolt {
namespace {

// An error shown by its number carries the system's own words for it: one
// line of valid UTF-8, with no line break left at its end.
TEST(SystemErrorTextTest, IsOneLineOfTheSystemsWords) {
#ifdef _WIN32
  const int error = 23;  // ERROR_CRC, which the message table has no entry for
#else
  const int error = EIO;
#endif
  const IoError failure = IoError::fromSystemError(error, "in.csv");
  EXPECT_EQ(failure.code(), 0);
  EXPECT_EQ(failure.message(), "I/O エラー (" + std::to_string(error) + ")");
  const std::string& text = failure.systemText();
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(IsValidUtf8(text)) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), ' ');
  EXPECT_EQ(msg::WithSystemText("x", text), "x [" + text + "]");
  // An error the table names has no need of them.
  EXPECT_TRUE(IoError(2, 2, "in.csv").systemText().empty());
}

}  // namespace
}  // namespace varnolt

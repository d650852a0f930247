// The rules for reading an address, each with the written forms it must
// make one, on a small reference of real names.
#include <gtest/gtest.h>

#include <string>

#include "address_text.h"
#include "gazetteer.h"

namespace varnolt::match {
namespace {

TEST(ComparableTextTest, WrittenFormsOfOneNameAreOne) {
  struct Case {
    const char* written;
    const char* read;
  };
  const Case cases[] = {
      {"１３条２丁目", "13条2丁目"},
      {"十三条二丁目", "13条2丁目"},
      {"一三条二丁目", "13条2丁目"},
      {"四番町", "4番町"},
      {"第二地割", "第2地割"},
      {"六本木", "六本木"},  // a numeral of a name stays
      {"八丁堀三丁目", "8丁堀3丁目"},
      {"７番地の３", "7番地ノ3"},
      {"安里１－７－３", "安里1-7-3"},
      {"1ー2‐3–4—5―6−7ｰ8", "1-2-3-4-5-6-7-8"},
      {"ルーム", "ルーム"},  // a long vowel of a word stays
      {"東京都　千代田区 霞が関", "東京都千代田区霞ケ関"},
      {"霞ヶ関", "霞ケ関"},
      {"武庫之荘", "武庫ノ荘"},
      {"松の内町", "松ノ内町"},
      {"髙島", "高島"},
      {"宮﨑", "宮崎"},
      {"渡邉", "渡辺"},
      {"渡邊", "渡辺"},
      {"澤", "沢"},
      {"濱", "浜"},
      {"齋", "斎"},
      {"祓川", "秡川"},
      {"中洲", "中州"},
      {"ｶﾞｰﾃﾞﾝﾊﾟｰｸ", "ガーデンパーク"},
      {"ＡＢＣａｂｃ", "ABCABC"},
      // Variants the Unicode data leaves unpaired, and variation selectors.
      {"麴町", "麹町"},
      {"檮原町", "梼原町"},
      {"諌早市", "諫早市"},
      {"籔", "薮"},
      {"藪", "薮"},
      {"祗園", "祇園"},
      {"釡石", "釜石"},
      {"塩竈市", "塩釜市"},
      {"塩竃市", "塩釜市"},
      {"鷏", "鷆"},
      {"葛\U000E0100飾区", "葛飾区"},
      {"辻\uFE00", "辻"},
      // ガ after a kanji is the particle; in a katakana word it stays.
      {"関ガ原", "関ケ原"},
      {"自由ガ丘", "自由ケ丘"},
      {"ガーデン", "ガーデン"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComparableText(c.written), c.read) << c.written;
  }
}

TEST(ComparableTextTest, KanjiNumbers) {
  EXPECT_EQ(LeadingKanjiNumber("千二百三十四番")->value, 1234u);
  EXPECT_EQ(LeadingKanjiNumber("一二三四")->value, 1234u);
  EXPECT_EQ(LeadingKanjiNumber("二十")->value, 20u);
  EXPECT_EQ(LeadingKanjiNumber("十")->value, 10u);
  EXPECT_FALSE(LeadingKanjiNumber("番地"));
}

// A reference of real names (the town level and the block level as they
// write them), with made-up points: what matters is which one is found.
class MatchRulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g = new Gazetteer();
    auto town = [](const char* pref, const char* city, const char* name,
                   const char* code, double lat) {
      g->addTown(pref, city, name, code, lat, 135.0);
    };
    town("東京都", "千代田区", "霞が関一丁目", "131010001001", 35.1);
    town("東京都", "千代田区", "四番町", "131010002000", 35.2);
    town("東京都", "府中市", "宮町一丁目", "132060001001", 35.3);
    town("広島県", "府中市", "府川町", "342080001000", 34.1);
    town("北海道", "札幌市中央区", "北一条西二丁目", "011010001002", 43.1);
    town("北海道", "札幌市北区", "北十三条西二丁目", "011020013002", 43.2);
    town("北海道", "旭川市", "十三条通", "012040001000", 43.3);
    town("北海道", "茅部郡森町", "字本町", "013370001000", 42.1);
    town("静岡県", "周智郡森町", "森", "344610001000", 34.8);
    town("北海道", "伊達市", "梅本町", "012330001000", 42.4);
    town("福島県", "伊達市", "梁川町", "072130001000", 37.8);
    town("沖縄県", "那覇市", "安里一丁目", "472010001001", 26.21);
    town("沖縄県", "那覇市", "安里二丁目", "472010001002", 26.22);
    town("沖縄県", "那覇市", "泊", "472010002000", 26.23);
    town("京都府", "京都市中京区", "米屋町", "261040001000", 35.0);
    town("京都府", "京都市下京区", "米屋町", "261060001000", 34.9);
    town("大阪府", "大阪市北区", "中之島一丁目", "271270001001", 34.6);
    town("大阪府", "堺市北区", "新金岡町四丁", "271460001004", 34.5);
    town("兵庫県", "尼崎市", "武庫之荘本町一丁目", "282020001001", 34.7);
    town("宮崎県", "宮崎市", "髙洲町", "452010001000", 31.9);
    town("福島県", "福島市", "飯野町", "072010001000", 37.6);
    town("埼玉県", "八潮市", "大字大瀬", "232130001000", 35.8);
    town("埼玉県", "八潮市", "大瀬一丁目", "232130002001", 35.81);
    town("神奈川県", "川崎市宮前区", "野川", "141180001000", 35.58);
    town("神奈川県", "横浜市緑区", "中山町", "141090001000", 35.51);
    town("東京都", "江戸川区", "西小松川町", "131230001000", 35.69);
    town("岩手県", "花巻市", "十二丁目", "032050001000", 39.4);
    town("京都府", "宇治市", "菟道", "262040001000", 34.9);
    town("京都府", "木津川市", "木津", "262140001000", 34.7);
    town("東京都", "千代田区", "大手町一丁目", "131010003001", 35.4);
    town("東京都", "千代田区", "大手町二丁目", "131010003002", 35.5);
    town("北海道", "伊達市", "末永町", "012330002000", 42.41);
    town("茨城県", "鹿嶋市", "宮中", "082220001000", 35.96);
    town("佐賀県", "鹿島市", "高津原", "412070001000", 33.1);
    town("京都府", "京都市上京区", "相国寺門前町", "261020001000", 35.03);
    town("京都府", "京都市北区", "紫野東藤ノ森町", "261010001000", 35.04);
    town("京都府", "京都市下京区", "東塩小路町", "261060002000", 34.98);
    town("京都府", "京都市中京区", "河原町", "261040002000", 35.01);
    town("京都府", "京都市東山区", "大和町", "261050001000", 35.0);
    town("福岡県", "糟屋郡篠栗町", "大字田中", "403420001000", 33.6);
    town("福岡県", "糟屋郡篠栗町", "田中三丁目", "403420002003", 33.61);
    town("徳島県", "吉野川市", "山川町町", "362050001000", 34.0);
    town("宮城県", "登米市", "豊里町新町", "042120001000", 38.6);
    town("大分県", "宇佐市", "安心院町大", "442130001000", 33.4);
    town("大分県", "宇佐市", "安心院町古川", "442130002000", 33.41);
    town("長野県", "長野市", "七瀬", "202010001000", 36.6);
    town("宮城県", "仙台市青葉区", "芋沢大竹新田下", "041010001000", 38.3);
    town("北海道", "札幌市北区", "北十六条西二丁目", "011020016002", 43.21);
    town("北海道", "札幌市豊平区", "月寒東三条十八丁目", "011050003018", 43.0);
    town("北海道", "札幌市白石区", "本通十四丁目北", "011040014001", 43.05);
    town("滋賀県", "長浜市", "木之本町西山", "252030001000", 35.5);
    town("石川県", "輪島市", "町野町桶戸", "172040001000", 37.4);
    town("和歌山県", "和歌山市", "七番丁", "302010004000", 34.23);
    town("北海道", "小樽市", "入船町一丁目", "012030001001", 43.19);
    // Towns under names their cities no longer have.
    town("埼玉県", "さいたま市浦和区", "高砂三丁目", "111070003003", 35.86);
    town("埼玉県", "さいたま市大宮区", "桜木町一丁目", "111030001001", 35.9);
    town("埼玉県", "さいたま市中央区", "本町東一丁目", "111050001001", 35.88);
    town("東京都", "西東京市", "東町一丁目", "132290001001", 35.73);
    town("静岡県", "静岡市清水区", "江尻町", "221030001000", 35.02);
    town("長野県", "千曲市", "大字屋代", "202180001000", 36.5);
    town("岐阜県", "中津川市", "神坂", "212060001000", 35.5);
    town("静岡県", "浜松市中央区", "元城町", "221380001000", 34.7);
    // Every other 北区 of the country, each with a 中央一丁目, so that a
    // 北区 written alone is read among them all.
    for (const char* city :
         {"さいたま市北区", "新潟市北区", "浜松市北区", "名古屋市北区",
          "神戸市北区", "岡山市北区", "熊本市北区"}) {
      const std::string name(city);
      const char* pref = name.starts_with("さいたま") ? "埼玉県"
                         : name.starts_with("新潟")   ? "新潟県"
                         : name.starts_with("浜松")   ? "静岡県"
                         : name.starts_with("名古屋") ? "愛知県"
                         : name.starts_with("神戸")   ? "兵庫県"
                         : name.starts_with("岡山")   ? "岡山県"
                                                      : "熊本県";
      town(pref, city, "中央一丁目", "", 35.0);
    }
    town("東京都", "北区", "中央一丁目", "131170001001", 35.75);
    town("京都府", "京都市北区", "中央一丁目", "", 35.05);

    auto block = [](const char* pref, const char* city, const char* ooaza,
                    const char* koaza, const char* number, double lat) {
      g->addBlock(pref, city, ooaza, koaza, number, lat, 136.0);
    };
    block("東京都", "千代田区", "霞が関一丁目", "", "1", 35.11);
    block("東京都", "千代田区", "霞が関一丁目", "", "2", 35.12);
    block("沖縄県", "那覇市", "安里一丁目", "", "7", 26.217);
    block("沖縄県", "那覇市", "泊", "", "1", 26.231);
    // 小字 of the block level that the town level leaves out.
    block("福島県", "福島市", "飯野町字東", "", "12", 37.61);
    block("福島県", "福島市", "飯野町字西", "", "12", 37.62);
    block("福島県", "福島市", "飯野町字西", "", "13", 37.63);
    // A town only the block level has.
    block("福島県", "福島市", "松川町", "", "5", 37.7);
    g->finish();
  }
  static void TearDownTestSuite() { delete g; }
  static Gazetteer* g;
};
Gazetteer* MatchRulesTest::g = nullptr;

TEST_F(MatchRulesTest, WrittenFormsFindTheirTownAndBlock) {
  struct Case {
    const char* address;
    Level level;
    const char* city;
    const char* town;
    const char* block;
  };
  const Case cases[] = {
      // Width, symbols, spaces, a postal code, a building after the number.
      {"東京都千代田区霞が関1-1-1", Level::Block, "千代田区", "霞が関一丁目",
       "1"},
      {"東京都千代田区霞が関１丁目２番３号", Level::Block, "千代田区",
       "霞が関一丁目", "2"},
      {"〒100-8977 東京都千代田区霞ヶ関一丁目１−１ 中央合同庁舎６号館",
       Level::Block, "千代田区", "霞が関一丁目", "1"},
      {"1008977東京都 千代田区　霞ケ関１ー２", Level::Block, "千代田区",
       "霞が関一丁目", "2"},
      {"東京都千代田区霞が関一丁目9番", Level::Town, "千代田区", "霞が関一丁目",
       ""},
      {"東京都千代田区四番町5", Level::Town, "千代田区", "四番町", ""},
      {"東京都千代田区4番町5", Level::Town, "千代田区", "四番町", ""},
      // The prefecture left out, where the city tells it.
      {"千代田区霞が関1-2", Level::Block, "千代田区", "霞が関一丁目", "2"},
      {"那覇市安里1-7-3", Level::Block, "那覇市", "安里一丁目", "7"},
      // The city with or without its 郡; a designated city's ward.
      {"北海道茅部郡森町字本町5", Level::Town, "茅部郡森町", "字本町", ""},
      {"北海道森町本町5", Level::Town, "茅部郡森町", "字本町", ""},
      {"北海道札幌市中央区北1条西2丁目", Level::Town, "札幌市中央区",
       "北一条西二丁目", ""},
      {"北海道中央区北１条西２－１", Level::Town, "札幌市中央区",
       "北一条西二丁目", ""},
      {"北海道札幌市北１３条西２丁目", Level::Town, "札幌市北区",
       "北十三条西二丁目", ""},
      {"北海道旭川市13条通", Level::Town, "旭川市", "十三条通", ""},
      // 丁目 as a number and a hyphen only where that 丁目 exists.
      {"沖縄県那覇市安里1-7-3", Level::Block, "那覇市", "安里一丁目", "7"},
      {"沖縄県那覇市安里2-9", Level::Town, "那覇市", "安里二丁目", ""},
      {"沖縄県那覇市泊1-2", Level::Block, "那覇市", "泊", "1"},
      // A leading 大字 or 字 on either side.
      {"北海道茅部郡森町本町5", Level::Town, "茅部郡森町", "字本町", ""},
      {"静岡県周智郡森町大字森1", Level::Town, "周智郡森町", "森", ""},
      // Kana and kanji variants.
      {"兵庫県尼崎市武庫ノ荘本町１丁目", Level::Town, "尼崎市",
       "武庫之荘本町一丁目", ""},
      {"宮﨑県宮崎市高州町1", Level::Town, "宮崎市", "髙洲町", ""},
      {"大阪府堺市北区新金岡町４丁１ー８", Level::Town, "堺市北区",
       "新金岡町四丁", ""},
      {"大阪府堺市北区新金岡町4-1-8", Level::Town, "堺市北区", "新金岡町四丁",
       ""},
      // Kyoto's streets are passed over.
      {"京都府京都市中京区河原町通四条上ル米屋町", Level::Town, "京都市中京区",
       "米屋町", ""},
      {"京都府京都市下京区河原町通四条下る米屋町３８１", Level::Town,
       "京都市下京区", "米屋町", ""},
      // The block level's 小字 lead to the town level's town.
      {"福島県福島市飯野町字東12", Level::Block, "福島市", "飯野町", "12"},
      {"福島県福島市飯野町13", Level::Block, "福島市", "飯野町", "13"},
      {"福島県福島市松川町5", Level::Block, "福島市", "松川町", "5"},
      // A leading 大字 is left out where that reads more of the address.
      {"埼玉県八潮市大字大瀬１丁目１－１", Level::Town, "八潮市", "大瀬一丁目",
       ""},
      {"埼玉県八潮市大字大瀬１２３", Level::Town, "八潮市", "大字大瀬", ""},
      // A town's final 町 left out.
      {"東京都江戸川区西小松川12-345", Level::Town, "江戸川区", "西小松川町",
       ""},
      // A prefecture without its 県, before a city of it.
      {"岩手花巻市１２丁目７０４", Level::Town, "花巻市", "十二丁目", ""},
      // A 小字 after the 大字 it lies in.
      {"京都府木津川市木津池田３０－８", Level::Town, "木津川市", "木津", ""},
      {"京都府宇治市莵道森本8−10", Level::Town, "宇治市", "菟道", ""},
      // Numbers in kanji.
      {"東京都千代田区霞が関一丁目二番", Level::Block, "千代田区",
       "霞が関一丁目", "2"},
      // A city's name two prefectures share, told by its town; a ward
      // written alone, among every ward of its name.
      {"府中市宮町1-1", Level::Town, "府中市", "宮町一丁目", ""},
      {"伊達市梁川町", Level::Town, "伊達市", "梁川町", ""},
      {"伊達市末永町62", Level::Town, "伊達市", "末永町", ""},
      {"森町本町5", Level::Town, "茅部郡森町", "字本町", ""},
      {"鹿嶋市宮中1", Level::Town, "鹿嶋市", "宮中", ""},
      {"鹿島市高津原1", Level::Town, "鹿島市", "高津原", ""},
      {"大阪府北区中之島1丁目", Level::Town, "大阪市北区", "中之島一丁目", ""},
      {"上京区相国寺門前町701", Level::Town, "京都市上京区", "相国寺門前町",
       ""},
      {"北区紫野東藤ノ森町11-1", Level::Town, "京都市北区", "紫野東藤ノ森町",
       ""},
      // Kyoto's streets in their other forms.
      {"京都府京都市下京区東洞院通七条下る二丁目東塩小路町606", Level::Town,
       "京都市下京区", "東塩小路町", ""},
      {"京都市中京区河原町通四条上がる米屋町", Level::Town, "京都市中京区",
       "米屋町", ""},
      {"京都市中京区河原町通四条上ガル東側米屋町", Level::Town, "京都市中京区",
       "米屋町", ""},
      {"京都市中京区河原町通四条上ル二筋目東入米屋町", Level::Town,
       "京都市中京区", "米屋町", ""},
      // The town named before its street.
      {"京都市下京区米屋町河原町通四条下る東塩小路町", Level::Town,
       "京都市下京区", "米屋町", ""},
      // 大字 and 字 inside the address mark where a name starts.
      {"大分県宇佐市安心院町大字古川100", Level::Town, "宇佐市", "安心院町古川",
       ""},
      {"宮城県仙台市青葉区芋沢字大竹新田下1", Level::Town, "仙台市青葉区",
       "芋沢大竹新田下", ""},
      // 札幌's 条 and 丁目 as bare numbers; a 丁目 left out inside a name.
      {"北海道札幌市北区北16西2", Level::Town, "札幌市北区", "北十六条西二丁目",
       ""},
      {"札幌市豊平区月寒東3-18-1-72", Level::Town, "札幌市豊平区",
       "月寒東三条十八丁目", ""},
      {"札幌市白石区本通14北5-15", Level::Town, "札幌市白石区",
       "本通十四丁目北", ""},
      // A 町 left out inside a name; 和歌山市's 番丁 written 番町.
      {"滋賀県長浜市木之本西山123-4", Level::Town, "長浜市", "木之本町西山",
       ""},
      {"石川県輪島市町野桶戸", Level::Town, "輪島市", "町野町桶戸", ""},
      {"和歌山県和歌山市7番町19", Level::Town, "和歌山市", "七番丁", ""},
      // A label before the address.
      {"本社：東京都千代田区霞が関1-2", Level::Block, "千代田区",
       "霞が関一丁目", "2"},
      {"住所:那覇市安里1-7-3", Level::Block, "那覇市", "安里一丁目", "7"},
      // A hyphen after an explicit 大字 is its block, not a 丁目.
      {"福岡県糟屋郡篠栗町大字田中3-20", Level::Town, "糟屋郡篠栗町",
       "大字田中", ""},
      {"福岡県糟屋郡篠栗町田中3-20", Level::Town, "糟屋郡篠栗町", "田中三丁目",
       ""},
  };
  for (const auto& c : cases) {
    const MatchResult r = g->match(c.address);
    EXPECT_EQ(r.level, c.level) << c.address;
    EXPECT_EQ(r.city, c.city) << c.address;
    EXPECT_EQ(r.town, c.town) << c.address;
    EXPECT_EQ(r.block, c.block) << c.address;
    if (r.level >= Level::Town) {
      EXPECT_TRUE(r.lat.has_value()) << c.address;
    }
  }
}

// What a match leaves unread (a building, a room, a note), in the words
// the address was written in; a point for a city and a prefecture.
TEST_F(MatchRulesTest, WhatWasLeftAndAPointAtEveryLevel) {
  struct Case {
    const char* address;
    Level level;
    const char* rest;
  };
  const Case cases[] = {
      {"〒100-8977 東京都千代田区霞ヶ関一丁目１−１ 中央合同庁舎６号館",
       Level::Block, "−１ 中央合同庁舎６号館"},
      {"東京都千代田区霞が関１丁目２番３号　○○ビル", Level::Block,
       "３号　○○ビル"},
      {"東京都千代田区四番町5 ビル", Level::Town, "5 ビル"},
      {"京都府京都市中京区河原町通四条上ル米屋町 ビル", Level::Town, "ビル"},
      {"東京都千代田区　不明", Level::City, "不明"},
      {"東京都", Level::Prefecture, ""},
      {"不明", Level::None, "不明"},
  };
  for (const auto& c : cases) {
    const std::string address = c.address;
    const MatchResult r = g->match(address);
    EXPECT_EQ(r.level, c.level) << c.address;
    EXPECT_EQ(address.substr(r.restAt), c.rest) << c.address;
    EXPECT_EQ(r.lat.has_value(), r.level != Level::None) << c.address;
  }
  // The city's point is the mean of its towns'.
  const MatchResult city = g->match("沖縄県那覇市");
  ASSERT_TRUE(city.lat.has_value());
  EXPECT_NEAR(*city.lat, (26.21 + 26.22 + 26.23) / 3, 1e-6);
}

// A city's earlier name, read through the city that holds its town now,
// through every later change.
TEST_F(MatchRulesTest, AnOldNameIsReadThroughTheCityOfNow) {
  struct Case {
    const char* address;
    Level level;
    const char* city;
    const char* town;
    const char* oldCity;
  };
  const Case cases[] = {
      {"埼玉県浦和市高砂3-15-1", Level::Town, "さいたま市浦和区", "高砂三丁目",
       "浦和市"},
      {"大宮市桜木町1丁目", Level::Town, "さいたま市大宮区", "桜木町一丁目",
       "大宮市"},
      {"与野市本町東1丁目", Level::Town, "さいたま市中央区", "本町東一丁目",
       "与野市"},
      {"東京都保谷市東町1丁目", Level::Town, "西東京市", "東町一丁目",
       "保谷市"},
      // 清水市 became 静岡市, whose wards came later.
      {"静岡県清水市江尻町", Level::Town, "静岡市清水区", "江尻町", "清水市"},
      {"更埴市屋代", Level::Town, "千曲市", "大字屋代", "更埴市"},
      // Into another prefecture.
      {"木曽郡山口村神坂", Level::Town, "中津川市", "神坂", "木曽郡山口村"},
      // A ward before a reorganisation of the wards.
      {"静岡県浜松市中区元城町", Level::Town, "浜松市中央区", "元城町",
       "浜松市中区"},
      // One city now: the city, whatever follows.
      {"東京都保谷市不明", Level::City, "西東京市", "", "保谷市"},
      // Several, the town telling none of them.
      {"浦和市不明町", Level::Prefecture, "", "", "浦和市"},
      // A name of now is that city's.
      {"東京都西東京市東町1丁目", Level::Town, "西東京市", "東町一丁目", ""},
  };
  for (const auto& c : cases) {
    const MatchResult r = g->match(c.address);
    EXPECT_EQ(r.level, c.level) << c.address;
    EXPECT_EQ(r.city, c.city) << c.address;
    EXPECT_EQ(r.town, c.town) << c.address;
    EXPECT_EQ(r.oldCity, c.oldCity) << c.address;
  }
}

TEST_F(MatchRulesTest, WhatIsNotCertainStopsShort) {
  struct Case {
    const char* address;
    Level level;
    const char* pref;
  };
  const Case cases[] = {
      // Cities of one name in several prefectures, the town not telling.
      {"伊達市不明町", Level::None, ""},
      {"北区中央1丁目", Level::None, ""},
      {"府中市", Level::None, ""},
      // With the prefecture they are certain.
      {"広島県府中市府川町", Level::Town, "広島県"},
      {"京都府北区中央1丁目", Level::Town, "京都府"},
      // A ward of one name in two designated cities of a prefecture, the
      // town in neither.
      {"大阪府北区梅田1丁目", Level::Prefecture, "大阪府"},
      // No confident wrong town: a street's name that is a town's
      // (河原町通), a town's name with its 町 left out before more of a
      // name, a town's name that begins another's, a name ending in the 大
      // of a 大字.
      {"京都市中京区河原町通四条", Level::City, "京都府"},
      {"京都府京都市東山区大和大路通り北斗町", Level::City, "京都府"},
      {"徳島県吉野川市山川町宗田", Level::City, "徳島県"},
      {"宮城県登米市豊里町新中谷岐", Level::City, "宮城県"},
      {"長野県長野市七瀬中町", Level::City, "長野県"},
      {"大分県宇佐市安心院町大字妻垣", Level::City, "大分県"},
      // Never the 町 before a 丁目's number: 入船1丁目 is not 入船町一丁目.
      {"北海道小樽市入船1丁目", Level::City, "北海道"},
      // Two 小字 with a block 12: the town, not a block.
      {"福島県福島市飯野町12", Level::Town, "福島県"},
      // A town name two wards share, the ward not given.
      {"京都府京都市米屋町", Level::Prefecture, "京都府"},
      // A 丁目 the reference's town does not have is another town.
      {"神奈川県川崎市宮前区野川本町１丁目１５－８", Level::City, "神奈川県"},
      {"神奈川県横浜市緑区中山５丁目１－２４", Level::City, "神奈川県"},
      // Nothing at all.
      {"", Level::None, ""},
      {"不明", Level::None, ""},
      {"東京都", Level::Prefecture, "東京都"},
      {"東京都千代田区", Level::City, "東京都"},
  };
  for (const auto& c : cases) {
    const MatchResult r = g->match(c.address);
    EXPECT_EQ(r.level, c.level) << c.address;
    EXPECT_EQ(r.pref, c.pref) << c.address;
  }
}

}  // namespace
}  // namespace varnolt::match

namespace varnolt::match {
namespace {

// A town of both residence indication and parcels, as the registry's
// houses and parcels of 和歌山市 give it, and a town beside its own 丁目
// (北出島 and 北出島一丁目).
TEST(ParcelOrHouseTest, TheWrittenFormTellsAParcelFromAHouse) {
  Gazetteer g;
  const char* pref = "和歌山県";
  const char* city = "和歌山市";
  g.addTown(pref, city, "北出島", "302010001000", 34.10, 135.0);
  g.addTown(pref, city, "北出島一丁目", "302010002001", 34.11, 135.0);
  g.addTown(pref, city, "鷺ノ森", "302010003000", 34.20, 135.0);
  g.addBlock(pref, city, "鷺ノ森", "", "5", 34.2201, 135.0);
  g.addHouse(pref, city, "鷺ノ森", "", "5", "3", "", 34.2202, 135.0);
  g.addBlock(pref, city, "鷺ノ森", "", "5", 34.2301, 135.0, true);
  g.addHouse(pref, city, "鷺ノ森", "", "5", "3", "", 34.2302, 135.0, true);
  g.addHouse(pref, city, "鷺ノ森", "", "5", "4", "", 34.2303, 135.0, true);
  g.addBlock(pref, city, "北出島", "", "1", 34.1001, 135.0);
  g.addBlock(pref, city, "北出島一丁目", "", "3", 34.1103, 135.0);
  g.finish();
  struct Case {
    const char* address;
    Level level;
    const char* town;
    double lat;
  };
  const Case cases[] = {
      {"和歌山県和歌山市鷺ノ森5番地3", Level::House, "鷺ノ森", 34.2302},
      {"和歌山県和歌山市鷺ノ森五番地の三", Level::House, "鷺ノ森", 34.2302},
      {"和歌山県和歌山市鷺ノ森5番3号", Level::House, "鷺ノ森", 34.2202},
      {"和歌山県和歌山市鷺ノ森5-3", Level::House, "鷺ノ森", 34.2202},
      // Only a parcel has these numbers.
      {"和歌山県和歌山市鷺ノ森5-4", Level::House, "鷺ノ森", 34.2303},
      {"和歌山県和歌山市鷺ノ森5番地", Level::Block, "鷺ノ森", 34.2301},
      {"和歌山県和歌山市鷺ノ森5番", Level::Block, "鷺ノ森", 34.2201},
      // The town without 丁目 has the number before the hyphen.
      {"和歌山県和歌山市北出島1-26", Level::Block, "北出島", 34.1001},
      {"和歌山県和歌山市北出島1丁目26", Level::Town, "北出島一丁目", 34.11},
      // Where the 丁目 has the second number's block, or a third number
      // follows, the numbers are its 丁目, block and house: a block the
      // reference lacks leaves the match at that 丁目, not in 北出島.
      {"和歌山県和歌山市北出島1-3", Level::Block, "北出島一丁目", 34.1103},
      {"和歌山県和歌山市北出島1-3-4", Level::Block, "北出島一丁目", 34.1103},
      {"和歌山県和歌山市北出島1-8-3", Level::Town, "北出島一丁目", 34.11},
  };
  for (const auto& c : cases) {
    const MatchResult r = g.match(c.address);
    EXPECT_EQ(r.level, c.level) << c.address;
    EXPECT_EQ(r.town, c.town) << c.address;
    ASSERT_TRUE(r.lat.has_value()) << c.address;
    EXPECT_NEAR(*r.lat, c.lat, 1e-6) << c.address;
  }
}

}  // namespace
}  // namespace varnolt::match

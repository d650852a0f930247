// The reference the matcher's tests place their lists by: the town level
// and the block level of three towns (霞が関一丁目 and 四番町 in Tokyo,
// 安里一丁目 in Naha), as the converter writes them from the published
// layouts into one GeoPackage.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cli_run.h"
#include "test_support.h"

namespace varnolt::test {

inline void WriteTwoLevelReference(const TempDir& dir,
                                   const std::string& reference) {
  WriteBytes(
      dir.file("town.csv"),
      Sjis(CrLf(
          {R"("都道府県コード","都道府県名","市区町村コード","市区町村名","大字町丁目コード","大字町丁目名","緯度","経度","原典資料コード","大字・字・丁目区分コード")",
           R"("13","東京都","13101","千代田区","131010001001","霞が関一丁目","35.675000","139.750000","3","2")",
           R"("13","東京都","13101","千代田区","131010002000","四番町","35.689000","139.737000","3","1")",
           R"("47","沖縄県","47201","那覇市","472010001001","安里一丁目","26.217000","127.697000","3","2")"})));
  WriteBytes(
      dir.file("blocks.csv"),
      Sjis(CrLf(
          {R"("都道府県名","市区町村名","大字・丁目名","小字・通称名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")",
           R"("東京都","千代田区","霞が関一丁目","","1","9","-36000.0","-6000.0","35.675100","139.750100","1","1","0","0")",
           R"("沖縄県","那覇市","安里一丁目","","7","15","24000.0","-3000.0","26.217700","127.697700","1","1","0","0")"})));
  const auto made = Cli(Q(dir.file("town.csv")) + " " +
                        Q(dir.file("blocks.csv")) + " " + Q(reference));
  ASSERT_EQ(made.status, 0) << made.err;
}

}  // namespace varnolt::test

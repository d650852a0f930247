// Writes a realistic location file for the benchmark: Shift_JIS, CR LF,
// Japanese names, 6-decimal latitude/longitude and 1-decimal plane
// coordinates.
//
//   generate_blocks OUTPUT LINES original|published|town
//
// LINES counts every line, the header included. "original" is the block
// level's 13-column layout with quoted texts and bare numbers;
// "published" is its 14-column layout with every field quoted; "town" is
// the town level (大字・町丁目レベル), every field quoted.
#include <iconv.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

// One iconv call converts the whole text, so the buffer has to hold all of it at once; twice the
// input plus four bytes is ample, as a three-byte kana or kanji becomes two. iconv lowers ol by
// what it writes, and the resize cuts off the unused rest. For 東京都, 9 bytes in give a buffer of
// 22, of which 16 stay unused and 6 are kept.
std::string ToSjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string in(utf8);
  std::string out(in.size() * 2 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size();
  std::size_t ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

struct Place {
  int code;  // of the prefecture
  const char* prefecture;
  const char* city;
  const char* district;
  int zone;
  double lat;
  double lon;
};

constexpr std::array<Place, 8> kPlaces{{
    {13, "東京都", "杉並区", "西荻北四丁目", 9, 35.709, 139.591},
    {13, "東京都", "八王子市", "上恩方町", 9, 35.658, 139.115},
    {1, "北海道", "札幌市中央区", "北一条西二丁目", 12, 43.062, 141.354},
    {27, "大阪府", "大阪市北区", "梅田一丁目", 6, 34.700, 135.496},
    {7, "福島県", "福島市", "飯野町字東", 9, 37.712, 140.481},
    {47, "沖縄県", "那覇市", "久茂地一丁目", 15, 26.214, 127.679},
    {23, "愛知県", "名古屋市中区", "栄三丁目", 7, 35.168, 136.906},
    {40, "福岡県", "福岡市中央区", "天神二丁目", 2, 33.590, 130.399},
}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT LINES original|published|town\n",
                 argv[0]);
    return 2;
  }
  const long long lines = std::atoll(argv[2]);
  const bool published = std::strcmp(argv[3], "published") == 0;
  const bool town = std::strcmp(argv[3], "town") == 0;
  // Binary mode keeps each CR LF as written; text mode on Windows would add a second CR.
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || lines < 1) {
    std::perror(argv[1]);
    return 1;
  }
  // Static, because the stream uses this megabyte until fclose and it is large for a stack.
  // setvbuf has to come before the first write.
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  if (town) {
    std::fputs(
        ToSjis("\"都道府県コード\",\"都道府県名\",\"市区町村コード\","
               "\"市区町村名\",\"大字町丁目コード\",\"大字町丁目名\",\"緯度\","
               "\"経度\",\"原典資料コード\",\"大字・字・丁目区分コード\"\r\n")
            .c_str(),
        out);
  } else if (published) {
    std::fputs(
        ToSjis(
            "\"都道府県名\",\"市区町村名\",\"大字・丁目名\",\"小字・通称名\","
            "\"街区符号・地番\",\"座標系番号\",\"Ｘ座標\",\"Ｙ座標\",\"緯度\","
            "\"経度\",\"住居表示フラグ\",\"代表フラグ\",\"更新前履歴フラグ\","
            "\"更新後履歴フラグ\"\r\n")
            .c_str(),
        out);
  } else {
    std::fputs(
        "ken,city,ooaza,gaiku,kei,x,y,ido,keido,takuf,daif,riref1,riref2\r\n",
        out);
  }

  struct Names {
    std::string prefecture, city, district, koaza;
  };
  // Converted once here and shared by all rows, since ToSjis opens a converter on each call. The
  // index is that of kPlaces, so names[p] belongs to kPlaces[p].
  std::array<Names, kPlaces.size()> names;
  for (std::size_t i = 0; i < kPlaces.size(); ++i) {
    names[i] = {ToSjis(kPlaces[i].prefecture), ToSjis(kPlaces[i].city),
                ToSjis(kPlaces[i].district),
                ToSjis(i % 3 == 0 ? "字中通" : "")};
  }

  // A fixed seed lets the same build write the same values on every run.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  std::uniform_real_distribution<double> plane(-150000.0, 150000.0);
  // Row numbers start at 1 because the header is the first line: LINES of 1000 gives 999 rows, and
  // 1 gives the header alone.
  for (long long n = 1; n < lines; ++n) {
    // Neighbouring rows share a place, in runs of 997: rows 1 to 996 use the first, 997 to 1993
    // the second, and row 7976 is back at the first.
    const std::size_t p = static_cast<std::size_t>(n / 997) % kPlaces.size();
    const Place& place = kPlaces[p];
    const Names& name = names[p];
    const long long block = n % 120 + 1;
    const int flag = static_cast<int>(n % 2);
    if (town) {
      // The city number is made up from the place's index, and the row number makes the town code
      // unique. Row 2000 has p = 2, so its codes are 01103 and 011030002000.
      const int city = 101 + static_cast<int>(p);
      std::fprintf(out,
                   "\"%02d\",\"%s\",\"%02d%03d\",\"%s\",\"%02d%03d%07lld\","
                   "\"%s\",\"%.6f\",\"%.6f\",\"%d\",\"%d\"\r\n",
                   place.code, name.prefecture.c_str(), place.code, city,
                   name.city.c_str(), place.code, city, n,
                   name.district.c_str(), place.lat + jitter(rng),
                   place.lon + jitter(rng), flag + 1, static_cast<int>(n % 4));
    } else if (published) {
      std::fprintf(
          out,
          "\"%s\",\"%s\",\"%s\",\"%s\",\"%lld\",\"%d\",\"%.1f\",\"%.1f\","
          "\"%.6f\",\"%.6f\",\"%d\",\"1\",\"0\",\"0\"\r\n",
          name.prefecture.c_str(), name.city.c_str(), name.district.c_str(),
          name.koaza.c_str(), block, place.zone, plane(rng), plane(rng),
          place.lat + jitter(rng), place.lon + jitter(rng), flag);
    } else {
      std::fprintf(
          out,
          "\"%s\",\"%s\",\"%s\",\"%lld\",%d,%.1f,%.1f,%.6f,%.6f,%d,1,0,0\r\n",
          name.prefecture.c_str(), name.city.c_str(), name.district.c_str(),
          block, place.zone, plane(rng), plane(rng), place.lat + jitter(rng),
          place.lon + jitter(rng), flag);
    }
  }
  // The last buffered rows reach the file only here, so a failing fclose, as on a full disk, has
  // to give exit code 1.
  return std::fclose(out) == 0 ? 0 : 1;
}

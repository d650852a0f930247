// Texts that several tests' fixtures share.
#pragma once

namespace varnolt::test {

// A header that names no published layout: the original layout follows.
inline constexpr const char* kOriginalHeader =
    "ken,city,ooaza,gaiku,kei,x,y,ido,keido,takuf,daif,riref1,riref2";

// What a name in a folder that does not exist, or an empty name, gives:
// Windows reports "path not found" (3), POSIX "no such file" (2).
#ifdef _WIN32
inline constexpr int kNoFolderCode = 3;
inline constexpr const char* kNoFolderMessage = "不正なファイル名です";
#else
inline constexpr int kNoFolderCode = 2;
inline constexpr const char* kNoFolderMessage = "ファイルが見つかりません";
#endif

}  // namespace varnolt::test

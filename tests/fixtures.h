// Texts that several tests' fixtures share.
#pragma once

namespace varnolt::test {

// A header that names no published layout: the original layout follows.
inline constexpr const char* kOriginalHeader =
    "ken,city,ooaza,gaiku,kei,x,y,ido,keido,takuf,daif,riref1,riref2";

}  // namespace varnolt::test

// The window's design, which every window of the program follows: sizes
// and places in pixels at 96 dots per inch.
#pragma once

namespace design {

inline constexpr int kClientWidth = 451;
inline constexpr int kClientHeight = 131;
inline constexpr int kLeft = 197;
inline constexpr int kTop = 117;
inline constexpr int kFontPixels = 12;

}  // namespace design

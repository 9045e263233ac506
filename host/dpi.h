// Window geometry is written in pixels of a 96-DPI display (100 % scaling).
// A window on a display of another DPI places each of those numbers scaled
// by DPI / 96, rounded as the system's MulDiv rounds, so that the program's
// own sizes and the system's scaled ones (fonts, frames) agree.
#pragma once

namespace qv::dpi {

inline constexpr int kDescribed = 96;

// number * numerator / denominator, rounded to the nearest whole number with
// halves away from zero; -1 when the denominator is 0 or the result does not
// fit in an int. MulDiv's contract, so that it can be checked without Windows.
int mul_div(int number, int numerator, int denominator);

// 96-DPI pixels as pixels of a display of `dpi`, and back. A DPI of 0 or less
// (one the system could not tell) leaves the pixels as they are.
int to_display(int described_pixels, int dpi);
int to_described(int display_pixels, int dpi);

}  // namespace qv::dpi

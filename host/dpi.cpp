#include "host/dpi.h"

#include <cstdint>

namespace qv::dpi {

int mul_div(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const std::int64_t product = std::int64_t{number} * numerator;
    const std::int64_t divisor = denominator < 0 ? -std::int64_t{denominator} : denominator;
    const bool negative = (product < 0) != (denominator < 0);
    // Rounding the magnitude up from its half sends halves away from zero.
    const std::int64_t magnitude = ((product < 0 ? -product : product) + divisor / 2) / divisor;
    if (magnitude > INT32_MAX) return -1;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int to_display(int described_pixels, int dpi) {
    return dpi > 0 ? mul_div(described_pixels, dpi, kDescribed) : described_pixels;
}

int to_described(int display_pixels, int dpi) {
    return dpi > 0 ? mul_div(display_pixels, kDescribed, dpi) : display_pixels;
}

}  // namespace qv::dpi

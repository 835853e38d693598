// One image sample from a fraction: the rounding every PNG writer of texhost uses.
#pragma once

#include <algorithm>
#include <cmath>

namespace texhost {

// x in [0, 65535] rounded to the nearest integer, halves away from zero: std::lround's result without its call
// (one per sample of every image). x + 0.5 rounds up to the next integer only for the largest double below 0.5,
// which the first test catches; everywhere else in the range the sum's rounding cannot cross an integer.
inline unsigned round_sample(double x) { return x < 0.5 ? 0u : static_cast<unsigned>(x + 0.5); }

// A fraction in [0, 1] (NaN counts as 0) as an 8- or 16-bit sample, stored big-endian as PNG wants it.
inline void put_sample(unsigned char*& out, double fraction, int bit_depth) {
    const double c = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (bit_depth == 8) {
        *out++ = static_cast<unsigned char>(round_sample(c * 255.0));
    } else {
        const unsigned v = round_sample(c * 65535.0);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v & 0xFFu);
    }
}

}  // namespace texhost

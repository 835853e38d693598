/*
 * Summarizes a float buffer as JSON: the finite minimum and maximum, the fractions of values at or
 * beyond the bounds or non-finite, and a fixed-bin histogram. A first pass gathers extremes and
 * counts, and a second fills bins over the bounds widened to cover the data.
 */
#include "host/serve/value_stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace texhost::serve {

Json value_stats(const float* values, std::size_t count, double lo, double hi) {
    const double low = std::min(lo, hi), high = std::max(lo, hi);
    double vmin = INFINITY, vmax = -INFINITY;
    std::size_t below = 0, above = 0, other = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double v = static_cast<double>(values[k]);
        if (!std::isfinite(v)) {
            ++other;
            continue;
        }
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
        below += v <= low;
        above += v >= high;
    }
    // This is true only if some finite value was seen, since otherwise vmin stays infinite.
    const bool any = vmin <= vmax;
    // For example, bounds 0..1 with values 0.5 and 2 give a histogram range of 0..2.
    const double from = any ? std::min(low, vmin) : low, to = any ? std::max(high, vmax) : high;
    std::vector<std::size_t> bins(kValueStatsBins, 0);
    const double width = to - from;
    if (any && std::isfinite(width) && width > 0.0) {
        for (std::size_t k = 0; k < count; ++k) {
            const double v = static_cast<double>(values[k]);
            if (!std::isfinite(v)) continue;
            // In [0, bins]; the top end belongs to the last bin. Finite and bounded before the conversion.
            const double at = std::clamp((v - from) / width * kValueStatsBins, 0.0, double(kValueStatsBins - 1));
            ++bins[static_cast<std::size_t>(at)];
        }
    } else if (any) {
        // A zero or overflowing width puts every finite value into the first bin.
        bins[0] = count - other;
    }
    // Fractions are taken over all values, non-finite ones included; an empty buffer divides by
    // one and yields zeros.
    const double n = count ? static_cast<double>(count) : 1.0;
    return Json{{"min", any ? Json(vmin) : Json(nullptr)},
                {"max", any ? Json(vmax) : Json(nullptr)},
                {"below", static_cast<double>(below) / n},
                {"above", static_cast<double>(above) / n},
                {"nan", static_cast<double>(other) / n},
                {"from", from},
                {"to", to},
                {"bins", bins}};
}

}  // namespace texhost::serve

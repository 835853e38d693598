// What the live page's histogram shows of a value image: the values' spread, how much of it the value range clips
// at either end (every value at or beyond an end is shown in that end's colour, its differences lost), and a
// histogram over the span that holds both the values and the range. Sent with every value PNG
// as the X-Texhost-Value-Stats header (JSON), so that the page needs no float image to show it.
#pragma once

#include <cstddef>
#include <string>

#include "host/base/json.h"

namespace texhost::serve {

inline constexpr int kValueStatsBins = 64;

// `values` (count of them) against the value range lo..hi (hi below lo inverts; the clipped shares are the values
// at or beyond the range's span on either side): {"min", "max" (of the finite values; null when there are none),
// "below", "above" (shares of all values at or under the range's low end, at or over its high end), "nan" (share of NaN
// and infinities), "from", "to" (the histogram's span: the range widened to the values), "bins" (kValueStatsBins
// counts of finite values, equal widths from "from" to "to")}.
Json value_stats(const float* values, std::size_t count, double lo, double hi);

}  // namespace texhost::serve

// The texture-space region and the value range as a user types them: `texhost render --region/--value-range` and
// the live preview's render query (region=, value-range=) read them here, so that a command line copied from the
// page renders the region and the grey levels the page showed.
#pragma once

#include <stdexcept>
#include <string_view>

#include "host/render/renderer.h"

namespace texhost {

// Text that is not a region or a value range; the message names the text and says what was expected.
class RegionTextError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "X0,Y0,X1,Y1": four finite numbers, X0 != X1 and Y0 != Y1, with finite widths. Throws RegionTextError.
Region parse_region_text(std::string_view text);

struct ValueRange {
    double lo = 0.0;  // shown black (or at the ramp's start)
    double hi = 1.0;  // shown white (or at the ramp's end)
};

// "LO,HI": two different finite numbers (HI below LO inverts the image). Throws RegionTextError.
ValueRange parse_value_range_text(std::string_view text);

}  // namespace texhost

// Colour ramps: a value image turned into colour through a gradient of stops.
//
// A ramp is a list of stops, each a position and an sRGB colour, in ascending order of position. The value of a
// pixel is first mapped through the value range [lo, hi] to the fraction f = (v - lo) / (hi - lo), exactly as for
// a grey image, and the ramp gives the colour at f:
//
//   - below the first stop's position the first colour, above the last stop's the last colour;
//   - between two neighbouring stops the colours are mixed in proportion to f's distance from each;
//   - two stops at the same position make a hard step: at that position and above it the later colour holds;
//   - NaN takes the colour at fraction 0, as a grey image stores NaN as black (0).
//
// Colours are mixed in linear light: each stop's sRGB colour is decoded to linear RGB, mixed, and encoded back to
// sRGB for a PNG. Mixing the encoded sRGB numbers would darken every blend (halfway between red and green would
// be a dull olive of about a fifth of the light of either), and a pixel whose value is an average over its area
// (an oversampled render) would no longer show the average light of the colours it covers. An OpenEXR image
// holds the linear colour itself, the usual meaning of its R, G and B channels.
//
// Text form, the same on the command line (--ramp), in look files and in the live preview's address:
//
//   NAME                         one of the named ramps (named_ramps(), e.g. "grey", "sepia")
//   POS:COLOUR,POS:COLOUR,...    two or more stops; POS a number from 0 to 1, COLOUR six hex digits RRGGBB,
//                                with or without a leading '#'; blanks around each part are allowed
//
// e.g. "0:#2a1207, 0.6:#8a4a22, 1:#d9a066". Positions must not decrease.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace texhost {

// A ramp text that cannot be read; the message says what is wrong, naming the text.
class RampError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Red, green, blue.
using Rgb = std::array<double, 3>;

struct RampStop {
    double position = 0.0;  // 0 to 1
    Rgb srgb{};             // sRGB colour, each component 0 to 1 (as written: RRGGBB / 255)
};

class Ramp {
  public:
    // Reads the text form above. Throws RampError.
    static Ramp parse(std::string_view text);

    const std::vector<RampStop>& stops() const { return stops_; }
    // The text form: the name of a named ramp, or the stops as "POS:#RRGGBB,..." (reads back to the same ramp).
    const std::string& text() const { return text_; }
    // The stops as "POS:#RRGGBB,..." also for a named ramp (reads back to the same ramp).
    std::string stops_text() const;

    // The linear-light colour at fraction f (see the top of this file).
    Rgb linear(double f) const;
    // The same colour encoded as sRGB, each component 0 to 1.
    Rgb srgb(double f) const;

  private:
    std::vector<RampStop> stops_;
    std::vector<Rgb> linear_;  // each stop's colour decoded to linear light
    std::string text_;
};

// The named ramps: name and stops text, in the order the help lists them.
struct NamedRamp {
    const char* name;
    const char* stops;
    const char* description;
};
const std::vector<NamedRamp>& named_ramps();

// The sRGB transfer function (IEC 61966-2-1) and its inverse, on [0, 1].
double srgb_to_linear(double c);
double linear_to_srgb(double c);

}  // namespace texhost

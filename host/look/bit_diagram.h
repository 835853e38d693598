// Parameters that are a 3 x 3 diagram of bits, written as text: the weave's "Pattern", whose nine bits say, cell by
// cell of its repeat, which thread lies on top. A number from 0 to 511 is hard to read or edit; the diagram text is
// the same nine bits drawn as the image shows them. Every surface that reads a parameter's value (the command
// line's -p, and whatever else calls parse_param_text) accepts both forms, and the page draws the same grid.
//
// The text is three rows of three cells separated by '/', the top row of the image first, each row left to right:
//
//     xx./.x./..x      (212, the weave's default)
//
// 'x' (or 'X', '#') marks a set bit, '.' (or '-') a clear one; the nine cells may also be written without the
// slashes. Bit 3 * r + c belongs to column c (0 at the left) and row r (0 at the bottom of the repeat, since
// texture y grows up the image), so the top row holds bits 6 to 8 and the bottom row bits 0 to 2. In the weave a
// set bit puts the vertical thread on top in that cell, a clear bit the horizontal one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/plugin/plugin_host.h"

namespace texhost {

// The largest value a diagram holds: nine bits.
inline constexpr int kDiagramMax = 511;

// Whether a parameter is a 3 x 3 diagram: an integer named "Pattern" whose declared range is 0 to 511.
bool is_diagram_param(const ParamInfo& param);

// The value a diagram text writes (0 to 511), or nullopt when `text` is not a diagram (a number is not).
std::optional<int> parse_diagram(std::string_view text);

// The diagram of a value's low nine bits, in the form parse_diagram reads ("xx./.x./..x" for 212).
std::string format_diagram(int value);

// The diagram drawn over three lines for a terminal, each line indented by `indent` ("x x ." ...).
std::string draw_diagram(int value, std::string_view indent);

// A parameter's value read from text: the diagram form for a diagram parameter, and otherwise (or for a number)
// parse_param_value. Throws ParamError, whose message for a diagram parameter names both forms.
ParamSlot parse_param_text(const ParamInfo& param, std::string_view text, bool* out_of_range = nullptr);

}  // namespace texhost

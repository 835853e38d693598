/*
 * Converts the weave's nine-bit pattern between its integer value and a 3 x 3 text grid, and lets
 * parameter parsing accept either form. parse_diagram and format_diagram both map text line l to
 * bit row 2 - l through line_of_row, so each reads what the other writes. draw_diagram spreads
 * format_diagram's text over three indented lines. parse_param_text tries the diagram form only
 * for parameters that is_diagram_param accepts. Otherwise it falls back to parse_param_value, and
 * for a diagram parameter it replaces that parser's error with one naming both forms.
 */
#include "host/look/bit_diagram.h"

#include "host/base/text.h"

namespace texhost {

namespace {

// A cell's mark: 1 for a set bit, 0 for a clear one, -1 for anything else.
int cell_bit(char c) {
    // Any other character makes parse_diagram reject the whole text.
    if (c == 'x' || c == 'X' || c == '#') return 1;
    if (c == '.' || c == '-') return 0;
    return -1;
}

// Row r of the repeat (0 at the bottom) is line 2 - r of the text (0 at the top).
constexpr int line_of_row(int row) { return 2 - row; }

}  // namespace

// All four conditions must hold; a "Pattern" whose max is 1023, or one of Float kind, stays a
// plain number.
bool is_diagram_param(const ParamInfo& param) {
    return param.kind == ParamKind::Integer && param.name == "Pattern" && param.min_value == 0.0f &&
           param.max_value == static_cast<float>(kDiagramMax);
}

std::optional<int> parse_diagram(std::string_view raw) {
    const std::string_view text = trim(raw);
    // Nine cells, as three slash-separated rows of three or as one run of nine.
    std::string cells;
    // Trimmed length 11 must have slashes at indexes 3 and 7, so "xx./.x./..x" gives the cells
    // "xx..x...x". A number such as "212" matches neither length and yields nullopt.
    if (text.size() == 11) {
        if (text[3] != '/' || text[7] != '/') return std::nullopt;
        cells = std::string(text.substr(0, 3)) + std::string(text.substr(4, 3)) + std::string(text.substr(8, 3));
    } else if (text.size() == 9) {
        cells = std::string(text);
    } else {
        return std::nullopt;
    }
    int value = 0;
    for (int line = 0; line < 3; ++line)
        for (int column = 0; column < 3; ++column) {
            const int bit = cell_bit(cells[static_cast<std::size_t>(3 * line + column)]);
            if (bit < 0) return std::nullopt;
            const int row = line_of_row(line);
            value |= bit << (3 * row + column);
        }
    return value;
}

std::string format_diagram(int value) {
    std::string text;
    for (int line = 0; line < 3; ++line) {
        if (line) text += '/';
        const int row = line_of_row(line);
        // Only bits 0 to 8 are read, so 724 (512 + 212) draws the same as 212.
        for (int column = 0; column < 3; ++column) text += (value >> (3 * row + column)) & 1 ? 'x' : '.';
    }
    return text;
}

std::string draw_diagram(int value, std::string_view indent) {
    const std::string text = format_diagram(value);
    std::string out;
    for (int line = 0; line < 3; ++line) {
        out += indent;
        for (int column = 0; column < 3; ++column) {
            if (column) out += ' ';
            out += text[static_cast<std::size_t>(4 * line + column)];
        }
        out += '\n';
    }
    return out;
}

ParamSlot parse_param_text(const ParamInfo& param, std::string_view text, bool* out_of_range) {
    if (!is_diagram_param(param)) return parse_param_value(param, text, out_of_range);
    if (const std::optional<int> value = parse_diagram(text)) {
        // A diagram's value always lies within 0 to 511, the declared range of a diagram
        // parameter.
        if (out_of_range) *out_of_range = false;
        ParamSlot slot{};
        slot.i = *value;
        return slot;
    }
    // Number text goes through parse_param_value and keeps its range check; only a ParamError is
    // replaced by the two-form message.
    try {
        return parse_param_value(param, text, out_of_range);
    } catch (const ParamError&) {
        throw ParamError("bad value '" + echo(text) + "' for \"" + param.name +
                         "\": expected a whole number from 0 to 511 or a 3 x 3 diagram such as xx./.x./..x (top row "
                         "first, x where the bit is set)");
    }
}

}  // namespace texhost

/*
 * Reads the comma-separated text of a region or a value range into numbers and checks them,
 * throwing RegionTextError with the text echoed and what was expected. Both parsers share one list
 * reader that insists on an exact count of numbers.
 */
#include "host/look/region_text.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/base/text.h"

namespace texhost {

namespace {

// The finite numbers of a comma-separated list of exactly `count`; nullopt for anything else.
std::optional<std::vector<double>> numbers(std::string_view text, std::size_t count) {
    std::vector<double> out;
    for (;;) {
        const auto comma = text.find(',');
        const std::optional<double> v = parse_double(text.substr(0, comma));
        // The count is checked before the push, so a list with one number too many fails as soon
        // as the extra one parses: "1,2,3" read for two has two numbers when the third is read,
        // and gives nullopt.
        if (!v || out.size() == count) return std::nullopt;
        out.push_back(*v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // A list that ends short, such as "1,2" read for four.
    if (out.size() != count) return std::nullopt;
    return out;
}

}  // namespace

Region parse_region_text(std::string_view text) {
    const std::optional<std::vector<double>> v = numbers(text, 4);
    if (!v) throw RegionTextError("bad region '" + echo(text) + "' (expected X0,Y0,X1,Y1, four finite numbers)");
    const double x0 = (*v)[0], y0 = (*v)[1], x1 = (*v)[2], y1 = (*v)[3];
    if (x0 == x1 || y0 == y1)
        throw RegionTextError("bad region '" + echo(text) + "': it is empty (X0 = X1 or Y0 = Y1)");
    // Each corner can be finite while their difference overflows: X0 = -1e308 and X1 = 1e308 give
    // an infinite width.
    if (!std::isfinite(x1 - x0) || !std::isfinite(y1 - y0))
        throw RegionTextError("bad region '" + echo(text) + "': too large");
    return Region{x0, y0, x1, y1};
}

ValueRange parse_value_range_text(std::string_view text) {
    const std::optional<std::vector<double>> v = numbers(text, 2);
    if (!v || (*v)[0] == (*v)[1])
        throw RegionTextError("bad value range '" + echo(text) + "' (expected LO,HI, two different numbers)");
    return ValueRange{(*v)[0], (*v)[1]};
}

}  // namespace texhost

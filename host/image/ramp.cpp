/*
 * Turns the ramp text form into a Ramp and gives the ramp's colour at a fraction of the value
 * range. Ramp::parse first tries the named ramps, ignoring case. Otherwise it splits the text on
 * commas and checks each stop, then fills linear_ and text_ in one pass once every stop has
 * passed. linear() finds the pair of stops around f by binary search over stops_ and mixes the
 * matching linear_ entries, and srgb() encodes that mix. stops_ and linear_ share indices, so
 * entry i of each always describes the same stop.
 */
#include "host/image/ramp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/base/text.h"

namespace texhost {

namespace {

// Stops are written as the parser reads them: positions in their shortest exact text, colours as #RRGGBB.
std::string stop_text(const RampStop& s) {
    // std::to_chars with no format writes the shortest text that reads back to exactly this
    // double, so a position of 0.3 is written "0.3" and parses to the same value.
    char pos[32];
    const auto [end, ec] = std::to_chars(pos, pos + sizeof pos, s.position);
    char colour[8];
    // A parsed component is n/255, so lround(c * 255) gives n back exactly, e.g. 0x80/255 → 128 →
    // "80"; this is why text() reads back to identical colours.
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<unsigned>(std::lround(s.srgb[0] * 255.0)),
                  static_cast<unsigned>(std::lround(s.srgb[1] * 255.0)),
                  static_cast<unsigned>(std::lround(s.srgb[2] * 255.0)));
    return std::string(pos, ec == std::errc() ? end : pos) + ":" + colour;
}

// -1 marks a character that is not a hex digit, and parse_colour rejects the colour on any -1.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" or "RRGGBB".
bool parse_colour(std::string_view t, Rgb* out) {
    // One optional '#' and then exactly six hex digits: "#fffff" fails on length, "gggggg" fails
    // on the digits.
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (t.size() != 6) return false;
    // Each pair of digits is one byte divided by 255, e.g. "80" → 128/255 ≈ 0.502.
    for (int c = 0; c < 3; ++c) {
        const int hi = hex_digit(t[static_cast<std::size_t>(2 * c)]);
        const int lo = hex_digit(t[static_cast<std::size_t>(2 * c + 1)]);
        if (hi < 0 || lo < 0) return false;
        (*out)[static_cast<std::size_t>(c)] = (hi * 16 + lo) / 255.0;
    }
    return true;
}

bool parse_position(std::string_view t, double* out) {
    // std::from_chars does not accept a leading '+', so one is dropped here. A lone "+" then fails
    // as empty.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
    // The number must use the whole text and be finite: "0.5x" fails the end test, and "nan" or
    // "inf" parse but fail isfinite.
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(*out);
}

// Quotes text for error messages: it keeps at most 200 characters, turns control characters and
// DEL into '?', and adds "..." when the text was cut.
std::string shown(std::string_view text) {
    std::string out(text.substr(0, 200));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return "'" + out + (text.size() > 200 ? "...'" : "'");
}

}  // namespace

// The sRGB decoding: a linear segment near zero and a 2.4 power curve above it.
double srgb_to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of srgb_to_linear, with the same two pieces.
double linear_to_srgb(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Built on the first call as a function-local static and returned by reference. parse lists the
// names in this order in its error message.
const std::vector<NamedRamp>& named_ramps() {
    static const std::vector<NamedRamp> ramps = {
        {"grey", "0:#000000,1:#ffffff", "black to white, the grey image in colour channels"},
        {"sepia", "0:#1b1009,0.5:#7d5a3c,1:#f2e2c4", "dark brown to cream"},
        {"heat", "0:#000000,0.35:#8b0000,0.7:#ff8c00,1:#ffffe0", "black, red, orange, pale yellow"},
        {"brick", "0:#a8a298,0.06:#a8a298,0.5:#6e2a1c,1:#a4462e", "grey mortar, dark to bright red brick"},
        {"slate", "0:#1c1d20,0.1:#30343a,1:#8a9199", "dark joints, blue-grey slate"},
        {"marble", "0:#3a3f3b,0.25:#8c918b,0.7:#e6e4dd,1:#f7f6f1", "grey veins in white marble"},
        {"jade", "0:#0b2b1d,0.4:#2f6b4d,0.8:#9cc7a6,1:#dff0e2", "dark green veins in pale green stone"},
        {"oak", "0:#7a4f2a,0.5:#b4834f,1:#dcb27a", "warm light oak"},
        {"walnut", "0:#2a160b,0.6:#5c3820,1:#8a5a36", "dark walnut"},
        {"linen", "0:#5e5549,0.5:#b9ad98,1:#ece4d2", "undyed linen"},
        {"denim", "0:#0e1a33,0.5:#2c4770,1:#8aa3c4", "indigo twill"},
        {"sky", "0:#3f79c4,0.45:#79a9e0,0.75:#dfe9f5,1:#ffffff", "blue sky to white cloud"},
        {"storm", "0:#1f232b,0.5:#4d5562,1:#a7adb6", "dark storm clouds"},
    };
    return ramps;
}

// Always gives the stops, even when text_ holds a name. A comma goes only between stops.
std::string Ramp::stops_text() const {
    std::string out;
    for (const RampStop& s : stops_) out += (out.empty() ? "" : ",") + stop_text(s);
    return out;
}

Ramp Ramp::parse(std::string_view text) {
    const std::string_view t = trim(text);
    for (const NamedRamp& named : named_ramps()) {
        // The named ramp's stops go through the same parse, and then text_ is replaced by the
        // name, so "GREY" gives text "grey".
        if (lowercase(t) == named.name) {
            Ramp r = parse(named.stops);
            r.text_ = named.name;
            return r;
        }
    }
    // Text with no ':' cannot be a stop list, so it is reported as an unknown name, with every
    // named ramp listed. The empty string ends up here too.
    if (t.find(':') == std::string_view::npos) {
        std::string names;
        for (const NamedRamp& named : named_ramps()) names += std::string(names.empty() ? "" : ", ") + named.name;
        throw RampError("unknown ramp " + shown(text) + " (a name: " + names + "; or stops POS:#RRGGBB,POS:#RRGGBB,...)");
    }
    Ramp r;
    std::string_view rest = t;
    // Each pass takes the text up to the next comma. An empty part between two commas has no colon
    // and fails, e.g. "0:#000000,,1:#ffffff".
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = trim(rest.substr(0, comma));
        const std::size_t colon = part.find(':');
        RampStop stop;
        if (colon == std::string_view::npos || !parse_position(trim(part.substr(0, colon)), &stop.position) ||
            !parse_colour(trim(part.substr(colon + 1)), &stop.srgb))
            throw RampError("bad ramp stop " + shown(part) + " in " + shown(text) +
                            " (expected POS:#RRGGBB, POS a number from 0 to 1)");
        if (stop.position < 0.0 || stop.position > 1.0)
            throw RampError("ramp stop " + shown(part) + " in " + shown(text) + " lies outside 0 to 1");
        // Equal positions are allowed and make a hard step; only a decrease is rejected.
        if (!r.stops_.empty() && stop.position < r.stops_.back().position)
            throw RampError("ramp stops in " + shown(text) + " go back: " + shown(part) +
                            " comes after a stop at a larger position");
        r.stops_.push_back(stop);
        // Checked after the push, so the 257th stop throws.
        if (r.stops_.size() > 256) throw RampError("ramp " + shown(text) + " has more than 256 stops");
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // Checked only after every part is read, e.g. "0:#000000" fails here with one stop.
    if (r.stops_.size() < 2) throw RampError("ramp " + shown(text) + " needs at least two stops");
    // Runs only after every stop has passed its checks, so linear_ and text_ cover the same stops
    // as stops_.
    for (const RampStop& s : r.stops_) {
        r.linear_.push_back({srgb_to_linear(s.srgb[0]), srgb_to_linear(s.srgb[1]), srgb_to_linear(s.srgb[2])});
        r.text_ += (r.text_.empty() ? "" : ",") + stop_text(s);
    }
    return r;
}

Rgb Ramp::linear(double f) const {
    // NaN compares false with every position, so it is set to 0 here to take the colour at
    // fraction 0.
    if (std::isnan(f)) f = 0.0;
    // The first stop above f; the stop before it is at or below f (a hard step takes the later colour).
    const auto above = std::upper_bound(stops_.begin(), stops_.end(), f,
                                        [](double v, const RampStop& s) { return v < s.position; });
    // f lies below the first position, so the first colour is returned.
    if (above == stops_.begin()) return linear_.front();
    // No stop lies above f, which includes f equal to the last position, so the last colour is
    // returned.
    if (above == stops_.end()) return linear_.back();
    const std::size_t k = static_cast<std::size_t>(above - stops_.begin());
    const double p0 = stops_[k - 1].position, p1 = stops_[k].position;
    // For stops at 0, 0.5 and 1 and f = 0.75: k = 2, p0 = 0.5, p1 = 1, t = 0.5.
    const double t = (f - p0) / (p1 - p0);  // p1 > p0: equal positions never bracket f
    Rgb out;
    for (std::size_t c = 0; c < 3; ++c) out[c] = linear_[k - 1][c] + (linear_[k][c] - linear_[k - 1][c]) * t;
    return out;
}

Rgb Ramp::srgb(double f) const {
    // The mix is done in linear light and then encoded. Black to white at 0.5 gives linear 0.5,
    // sRGB ≈ 0.735, which is byte 188.
    const Rgb l = linear(f);
    return {linear_to_srgb(l[0]), linear_to_srgb(l[1]), linear_to_srgb(l[2])};
}

}  // namespace texhost

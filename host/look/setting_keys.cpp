/*
 * Holds the key table that ties each render setting to its one spelling, up to two older aliases,
 * a value hint, help text and the surfaces (command line, query, look file) that accept it, and
 * the parsers that turn a setting's text into a checked value. Lookups scan the table in order: by
 * enum value, by spelling filtered on a surface bit, and for display, where only the command line
 * gets leading dashes. Every parser either returns a value or throws SettingError through bad, so
 * every surface reports a failed value with the same message.
 */
#include "host/look/setting_keys.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "host/base/text.h"

namespace texhost {

namespace {

// Surface masks for the table's surfaces column: find_setting_key takes a row only when its mask
// shares a bit with the asked surface, so a row without kLookFile is unknown in look files.
constexpr unsigned kEverywhere = kCommandLine | kQuery | kLookFile;
constexpr unsigned kCommandAndQuery = kCommandLine | kQuery;

// The key table: one row per setting, its one spelling first.
constexpr SettingKey kKeys[] = {
    // setting                  key                value        help
    {Setting::Size,           "size",            "WxH",       "Image size WxH, or N for N x N; a side may be written 1k, 2k, 4k, 8k (1024 pixels a k)", kCommandAndQuery, {}, {}},
    {Setting::Subtype,        "subtype",         "NAME",      "Sub-type by name or index (default: the look's, else 0)", kEverywhere, {}, {}},
    {Setting::Region,         "region",          "X0,Y0,X1,Y1", "Texture-space rectangle (default -1,-1,1,1)", kEverywhere, {}, {}},
    {Setting::Z,              "z",               "Z",         "The z of the texture-space plane (default 0)", kCommandAndQuery, {}, {}},
    {Setting::NormalFrom,     "normal-from",     "SOURCE",
     "Normals from the value as a height field (height: its slope, from extra evaluations of the plug-in; the "
     "default) or the plug-in's own bump normal as a host receives it (analytic)",
     kEverywhere, "normal_from", {}},
    {Setting::ValueRange,     "value-range",     "LO,HI",     "Values LO,HI shown black to white, or at the ramp's ends (default 0,1); HI below LO inverts the image",
     kEverywhere, "value_range", "range"},
    {Setting::Ramp,           "ramp",            "RAMP",
     "Colour: map the value (after value-range) through a colour ramp, a name (grey, sepia, heat, brick, ...) or "
     "stops \"POS:#RRGGBB,POS:#RRGGBB,...\"; \"none\" for grey when the look has a ramp",
     kEverywhere, {}, {}},
    {Setting::NormalStrength, "normal-strength", "S",         "Scale of the normal map's tilt (default: the look's, else 1)",
     kEverywhere, "normal_strength", "strength"},
    {Setting::NormalYDown,    "normal-y-down",   "",          "Normal map with green growing down the image", kCommandAndQuery, {}, {}},
    {Setting::NormalConvention, "normal-convention", "opengl|directx",
     "Normal maps' green up the image (opengl, the default, as glTF reads it) or down (directx, as "
     "--normal-y-down); a material set then also holds normal_directx.png",
     kCommandLine, {}, {}},
    {Setting::BitDepth,       "bit-depth",       "BITS",      "PNG bits per sample: 8 or 16", kCommandLine, {}, {}},
    {Setting::Seed,           "seed",            "SEED",
     "Seed of the jitter of \"OSA\" oversampling, 0 to 4294967295 (default 0): each run of 64 pixels of a row draws "
     "from srand(a mix of the seed, its column and row). Without oversampling (\"OSA\" 1, or a plug-in without it) it "
     "changes nothing; the noise's own seed is the parameter \"Seed\" (0 to 255), and --z moves through the noise",
     kCommandAndQuery, {}, {}},
    {Setting::Antialias,      "antialias",       "",          "Pass one pixel's extent as the offset vectors (off: one sample at each pixel centre)",
     kQuery, {}, {}},
    {Setting::Crop,           "crop",            "X,Y,W,H",
     "Render only the pixel window X,Y,W,H of the full size image (the same pixels as in the full render, for "
     "tiles rendered apart)",
     kCommandLine, {}, {}},
    {Setting::Threads,        "threads",         "N",         "Worker threads, and encoder threads (0 = every core)", kCommandLine, {}, {}},
    {Setting::TimeLimit,      "time-limit",      "SECONDS",   "Seconds a render may take, loading the plug-in included (0 = no limit); past it the plug-in is "
     "stopped, and the render fails",
     kCommandLine, {}, {}},
};

// Builds "bad KEY 'TEXT'" and appends `why`, which starts with " (" or ": ", giving "bad --size
// '64x' (expected ..." or "bad --size '0x5': each side ...". Being noreturn lets
// parse_normal_convention and parse_switch end after calling it without a return.
[[noreturn]] void bad(std::string_view shown, std::string_view text, const std::string& why) {
    throw SettingError("bad " + std::string(shown) + " '" + echo(text) + "'" + why);
}

// The finite numbers of a comma-separated list of exactly `count`; empty for anything else.
std::vector<double> numbers(std::string_view text, std::size_t count) {
    std::vector<double> out;
    // Each pass parses the text up to the next comma, or all of it when none is left; an
    // unreadable field fails the whole list.
    for (;;) {
        const auto comma = text.find(',');
        const std::optional<double> v = parse_double(text.substr(0, comma));
        // The count is checked before pushing, so a field past `count` fails: "0,1,2" with a count
        // of 2 reaches a third field with two values already held and returns empty.
        if (!v || out.size() == count) return {};
        out.push_back(*v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Catches too few fields, such as "1" when two are wanted.
    if (out.size() != count) return {};
    return out;
}

}  // namespace

std::span<const SettingKey> setting_keys() { return kKeys; }

// Linear scan; an enumerator with no row is a mistake in the table, not in user text, so it throws
// logic_error rather than SettingError.
const SettingKey& setting_key(Setting setting) {
    for (const SettingKey& k : kKeys)
        if (k.setting == setting) return k;
    throw std::logic_error("a setting without a key");
}

// The first matching row wins; empty alias columns are skipped so an empty name never matches a
// row merely for having no alias.
const SettingKey* find_setting_key(std::string_view name, SettingSurface surface) {
    for (const SettingKey& k : kKeys)
        if ((k.surfaces & surface) && (name == k.key || (!k.alias_a.empty() && name == k.alias_a) ||
                                       (!k.alias_b.empty() && name == k.alias_b)))
            return &k;
    return nullptr;
}

// Only kCommandLine gets the dashes: value-range is shown as "--value-range" there and as
// "value-range" on the query and in look files.
std::string shown_key(const SettingKey& key, SettingSurface surface) {
    return (surface == kCommandLine ? "--" : "") + std::string(key.key);
}

// ---- Parsers ----------------------------------------------------------------------------------------------------

namespace {

// One side of a size: a whole number, or a whole number of k (1024 pixels each: "2k" is 2048).
std::optional<int> size_side(std::string_view text) {
    // The k suffix is read in either case, then stripped before the number is parsed.
    const bool k = !text.empty() && (text.back() == 'k' || text.back() == 'K');
    const std::optional<int> n = parse_int(k ? text.substr(0, text.size() - 1) : text);
    // A plain number comes back unchanged, even 0 or negative; parse_size checks the bounds.
    if (!n || !k) return n;
    // Refusing n above INT_MAX / 1024 keeps the multiply from overflowing int; "-1k" is refused
    // here, while "0k" gives 0 and fails parse_size's lower bound.
    if (*n < 0 || *n > std::numeric_limits<int>::max() / 1024) return std::nullopt;
    return *n * 1024;
}

}  // namespace

void parse_size(std::string_view text, std::string_view shown, int max_side, bool tiled, int* width, int* height) {
    // Splits at the first x or X; "2kx1k" splits at index 2 because k is not a separator, giving
    // 2048 by 1024.
    const auto x = text.find_first_of("xX");
    const std::optional<int> w_side = size_side(text.substr(0, x));
    // With no separator the one side is used twice: "512" is 512x512. An empty side, as in "64x",
    // fails in size_side.
    const std::optional<int> h_side = x == std::string_view::npos ? w_side : size_side(text.substr(x + 1));
    if (!w_side || !h_side) bad(shown, text, " (expected WxH, e.g. 512x512 or 2kx1k, or one side: 512, 1k, 2k, 4k, 8k)");
    const int w = *w_side, h = *h_side;
    // Side bounds are checked before the pixel total, so "40000" reports the side rather than the
    // area.
    if (w < 1 || h < 1 || w > max_side || h > max_side)
        bad(shown, text, ": each side must be 1 to " + std::to_string(max_side) + (tiled ? " (with --crop)" : ""));
    // The product is taken in 64 bits to avoid int overflow: 20000x20000 is 400000000 pixels and
    // is refused unless tiled, where the image is rendered in crop windows.
    if (!tiled && int64_t{w} * h > kMaxImagePixels)
        bad(shown, text, ": at most " + std::to_string(kMaxImagePixels) +
                             " pixels (a larger image is rendered in --crop tiles)");
    *width = w;
    *height = h;
}

void check_region(const Region& g, std::string_view shown, std::string_view text) {
    // Checks run in order (finite corners, empty, inverted, finite extent), so each region gets
    // the first message that applies.
    if (!std::isfinite(g.x0) || !std::isfinite(g.y0) || !std::isfinite(g.x1) || !std::isfinite(g.y1))
        bad(shown, text, " (expected X0,Y0,X1,Y1, four finite numbers)");
    if (g.x0 == g.x1 || g.y0 == g.y1) bad(shown, text, ": it is empty (X0 = X1 or Y0 = Y1)");
    // A mirrored image is not what a region is for: X1 below X0 or Y1 below Y0 is a slip (the corners swapped).
    if (g.x1 < g.x0 || g.y1 < g.y0)
        bad(shown, text, ": it is inverted (X1 must be above X0 and Y1 above Y0: the lower-left corner comes first)");
    // Finite corners can still give an infinite width: -1e308 to 1e308 spans 2e308, which
    // overflows a double to infinity.
    if (!std::isfinite(g.x1 - g.x0) || !std::isfinite(g.y1 - g.y0)) bad(shown, text, ": too large");
}

Region parse_region(std::string_view text, std::string_view shown) {
    // An empty result covers both a wrong field count and an unreadable field; both get the same
    // message.
    const std::vector<double> v = numbers(text, 4);
    if (v.empty()) bad(shown, text, " (expected X0,Y0,X1,Y1, four finite numbers)");
    const Region g{v[0], v[1], v[2], v[3]};
    check_region(g, shown, text);
    return g;
}

void check_value_range(double lo, double hi, std::string_view shown, std::string_view text) {
    // Only equal ends are refused here; HI below LO passes and inverts the image.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo == hi)
        bad(shown, text, " (expected LO,HI, two different finite numbers)");
}

std::array<double, 2> parse_value_range(std::string_view text, std::string_view shown) {
    const std::vector<double> v = numbers(text, 2);
    if (v.empty()) bad(shown, text, " (expected LO,HI, two different finite numbers)");
    check_value_range(v[0], v[1], shown, text);
    return {v[0], v[1]};
}

Window parse_crop(std::string_view text, std::string_view shown) {
    std::vector<int> v;
    std::string_view rest = text;
    // The same comma walk as numbers, but for whole numbers, throwing at once instead of returning
    // empty.
    for (;;) {
        const auto comma = rest.find(',');
        const std::optional<int> n = parse_int(rest.substr(0, comma));
        // A fifth field fails as soon as it is reached.
        if (!n || v.size() == 4) bad(shown, text, " (expected X,Y,W,H: four whole numbers)");
        v.push_back(*n);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (v.size() != 4) bad(shown, text, " (expected X,Y,W,H: four whole numbers)");
    // "0,0,0,4" fails here because its width is 0.
    if (v[0] < 0 || v[1] < 0 || v[2] < 1 || v[3] < 1)
        bad(shown, text, ": X and Y must be 0 or more, W and H 1 or more");
    return Window{v[0], v[1], v[2], v[3]};
}

double parse_finite(std::string_view text, std::string_view shown, bool float_range) {
    const std::optional<double> v = parse_double(text);
    if (!v) bad(shown, text, " (a finite number)");
    // With float_range, a magnitude above the largest float is refused, so "1e39" for z fails
    // though a double holds it.
    if (float_range && std::fabs(*v) > std::numeric_limits<float>::max())
        bad(shown, text, ": out of the 32-bit float range");
    return *v;
}

int parse_whole(std::string_view text, std::string_view shown, int lo, int hi, const std::string& expected) {
    const std::optional<int> n = parse_int(text);
    // Unreadable and out-of-range text give one message, whose wording the caller supplies:
    // threads "-2" reads "bad --threads '-2' (0 (all cores) or more)".
    if (!n || *n < lo || *n > hi) bad(shown, text, " (" + expected + ")");
    return *n;
}

int parse_bit_depth(std::string_view text, std::string_view shown) {
    const std::optional<int> n = parse_int(text);
    if (!n || (*n != 8 && *n != 16)) bad(shown, text, " (8 or 16)");
    return *n;
}

uint32_t parse_seed(std::string_view text, std::string_view shown) {
    const std::string_view t = trim(text);
    uint64_t v = 0;
    // At most ten characters keeps v at or below 9999999999, well within 64 bits, so the range
    // test after the loop can see any overflow of 32 bits.
    bool ok = !t.empty() && t.size() <= 10;
    for (char c : t) {
        ok = ok && c >= '0' && c <= '9';
        // v keeps accumulating after a non-digit turns ok false; the value is then discarded. "-1"
        // fails on '-', and "4294967296" fails the range test.
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || v > 4294967295u) bad(shown, text, " (0 to 4294967295)");
    return static_cast<uint32_t>(v);
}

double parse_seconds(std::string_view text, std::string_view shown) {
    const std::optional<double> v = parse_double(text);
    // Negative seconds are refused; 0 means no limit.
    if (!v || *v < 0.0) bad(shown, text, " (0 for no limit, or a number of seconds)");
    return *v;
}

NormalSource parse_normal_source(std::string_view text, std::string_view shown) {
    const std::optional<NormalSource> source = normal_source_named(text);
    // Any text that normal_source_named cannot match throws.
    if (!source) bad(shown, text, " (height or analytic)");
    return *source;
}

bool parse_normal_convention(std::string_view text, std::string_view shown) {
    // Trimmed and matched in any case; false means green up the image, true green down.
    const std::string_view t = trim(text);
    if (iequals(t, "opengl")) return false;
    if (iequals(t, "directx")) return true;
    bad(shown, text, " (opengl or directx)");
}

bool parse_switch(std::string_view text, std::string_view shown) {
    // Only the exact texts "1" and "0" are read, with no trimming, so " 1" and "yes" are refused.
    if (text == "1") return true;
    if (text == "0") return false;
    bad(shown, text, " (0 or 1)");
}

}  // namespace texhost

// The render setting's key table and its parsers (setting.h has the setting itself): each setting's one spelling
// on every surface, its older spellings still read, its help, and one parser per kind of value.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/image/geometry.h"
#include "host/render/renderer.h"

namespace texhost {

// A setting's text that cannot be read, or a setting that does not fit the plug-in: the message names the setting
// as the surface that gave it spells it and says what was expected.
class SettingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The settings of the key table.
enum class Setting {
    Size,            // "WxH" or "N"
    Subtype,         // a name or an index
    Region,          // "X0,Y0,X1,Y1"
    Z,               // the plane's z
    NormalFrom,      // "height" or "analytic"
    ValueRange,      // "LO,HI"
    Ramp,            // a ramp's name or stops, "none" for grey
    NormalStrength,  // the normal map's tilt
    NormalYDown,     // the normal map's green down the image
    NormalConvention,  // "opengl" (green up the image) or "directx" (green down): the same choice by its usual name
    BitDepth,        // 8 or 16
    Seed,            // 0 to 4294967295
    Antialias,       // offset vectors on or off
    Crop,            // "X,Y,W,H"
    Threads,         // 0 (every core) or more
    TimeLimit,       // seconds, 0 for none
};

// Where a setting may be given.
enum SettingSurface : unsigned {
    kCommandLine = 1u << 0,  // --KEY on texhost render (the gallery takes the size and the render's bounds too)
    kQuery = 1u << 1,        // KEY= in the preview's render query and the page's address
    kLookFile = 1u << 2,     // "KEY" in a look file or preset
};

struct SettingKey {
    Setting setting;
    std::string_view key;       // the one spelling: --key, key=, "key"
    std::string_view value;     // what its value looks like, for help and messages
    std::string_view help;      // one line for --help, the page's tooltips and the man page
    unsigned surfaces;          // SettingSurface bits
    std::string_view alias_a;   // an older spelling still read (empty: none)
    std::string_view alias_b;
};

// Every setting's key, in the order --help and the page list them.
std::span<const SettingKey> setting_keys();

// The entry of a setting.
const SettingKey& setting_key(Setting setting);

// The entry whose key or alias is `name` on this surface, or null.
const SettingKey* find_setting_key(std::string_view name, SettingSurface surface);

// How a surface writes a key in messages: "--value-range" on the command line, "value-range" elsewhere.
std::string shown_key(const SettingKey& key, SettingSurface surface);

// ---- One parser per kind of value. `shown` is the key as the user gave it, for messages. ----------------------

// "WxH" or "N" (a side may be "Nk", N times 1024), each side 1 to max_side and, unless `tiled`, at most kMaxImagePixels in all.
void parse_size(std::string_view text, std::string_view shown, int max_side, bool tiled, int* width, int* height);
// "X0,Y0,X1,Y1": four finite numbers, X0 below X1 and Y0 below Y1, with finite widths.
Region parse_region(std::string_view text, std::string_view shown);
// "LO,HI": two different finite numbers (HI below LO inverts the image).
std::array<double, 2> parse_value_range(std::string_view text, std::string_view shown);
// "X,Y,W,H": X, Y at least 0, W, H at least 1 (whether it lies inside the image is the renderer's check).
Window parse_crop(std::string_view text, std::string_view shown);
// A finite number; a finite number that a float can hold (float_range).
double parse_finite(std::string_view text, std::string_view shown, bool float_range = false);
// "height" or "analytic" (any case).
NormalSource parse_normal_source(std::string_view text, std::string_view shown);
// "opengl" (false) or "directx" (true, green down the image), any case.
bool parse_normal_convention(std::string_view text, std::string_view shown);
// "1" or "0".
bool parse_switch(std::string_view text, std::string_view shown);

// A whole number from lo to hi; `expected` says what is wanted ("0 (all cores) or more").
int parse_whole(std::string_view text, std::string_view shown, int lo, int hi, const std::string& expected);
// 8 or 16.
int parse_bit_depth(std::string_view text, std::string_view shown);
// A seed: 0 to 4294967295, read digit by digit (no rounding through a double).
uint32_t parse_seed(std::string_view text, std::string_view shown);
// Seconds: 0 (none) or a finite positive number.
double parse_seconds(std::string_view text, std::string_view shown);

// The checks a region, a range and a strength pass wherever they come from (a look file's arrays included).
void check_region(const Region& region, std::string_view shown, std::string_view text);
void check_value_range(double lo, double hi, std::string_view shown, std::string_view text);

}  // namespace texhost

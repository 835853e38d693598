// Reading images back with the libraries that write them (libpng, OpenEXR), for tests that check what texhost
// wrote: every sample of a PNG, every float channel of an OpenEXR file.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct PngImage {
    int width = 0, height = 0, bit_depth = 0, channels = 0;
    std::vector<unsigned> samples;  // row-major, channel-interleaved
    unsigned at(int x, int y, int c = 0) const {
        return samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                           static_cast<std::size_t>(channels) +
                       static_cast<std::size_t>(c)];
    }
};

// The PNG's samples as stored (8 or 16 bits each); an empty image when the file cannot be read as PNG.
PngImage read_png(const std::filesystem::path& file);

// The same for a PNG held in memory (what an encoder returned).
PngImage decode_png(const std::vector<unsigned char>& bytes);

struct ExrImage {
    int width = 0, height = 0;
    std::set<std::string> channels;
    std::map<std::string, std::vector<float>> data;  // per channel, row-major
    float at(const std::string& channel, int x, int y) const {
        return data.at(channel)[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Every channel of an OpenEXR file as 32-bit floats; throws (OpenEXR's exceptions) when it cannot be read.
ExrImage read_exr(const std::filesystem::path& file);

}  // namespace testsupport

// What the benchmarks share: the stream of points every kernel evaluates at, the kernels themselves (each timed by
// Google Benchmark and counted by callgrind through the same call), and the summary table.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frame/plugin_api.h"

namespace bench {

// A bounded pseudo-random walk through [-3, 3]^3 in steps of at most 0.03 per axis: consecutive points move a little,
// as neighbouring pixels of a render do, and no point repeats within the stream, so no result can be cached.
// kWalkLength is a power of two; the same points serve every kernel, the peer's included.
inline constexpr std::size_t kWalkLength = std::size_t{1} << 14;
const std::vector<Float3>& walk_points();

// One measured operation: `call(i)` evaluates at walk point i % kWalkLength. `entry` names the function whose
// inclusive instruction count is the cost of one call (a callgrind --toggle-collect pattern).
struct Kernel {
    std::string name;
    std::string entry;
    std::function<void(std::size_t)> call;
};

// The name of the peer kernel, the one every time is divided by in the summary.
inline constexpr const char* kPeerName = "peer/libnoise_perlin_3oct";

// The peer: libnoise's Perlin module, 3 octaves, otherwise at its defaults, over the walk.
Kernel peer_perlin_kernel();

// Registers the renderer benchmarks: a 1024 x 1024 render of `plugin` at its defaults on 1, 2, 4 and all threads.
void register_renderer_benchmarks(const std::string& plugin);

// The end-to-end benchmarks' names start with this; each names a texhost command and its thread count.
inline constexpr const char* kCommandPrefix = "command/";

// Registers the end-to-end benchmarks: `texhost render` of vaportex 2048 x 2048 at "Noise Depth" 6 to PNG and to
// OpenEXR, and of graintex 1024 x 1024 at "OSA" 8 to PNG, each on one thread and on every core, timed from start
// to exit, the images written to a scratch folder under $TMPDIR.
void register_command_benchmarks(const std::string& texhost, const std::filesystem::path& plugin_dir);

// Instructions per call of each kernel, by name, read from a file of "name<TAB>count" lines (bench/run writes it
// from callgrind); an empty map when there is none.
std::map<std::string, double> read_instruction_counts(const std::string& path);

// Runs the registered benchmarks and prints the summary table after them: time per call and its ratio to the peer
// (and to vaportex for the plug-ins), instructions per call where known, for the renderer megapixels per second
// and the speed-up over one thread, and for the commands their time on one thread and on every core.
void run_with_summary(std::map<std::string, double> instructions);

}  // namespace bench

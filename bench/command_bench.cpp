// End to end: the texhost commands a user waits for, timed from start to exit (process start, plug-in loading, the
// render and the encoded file in place), each on one thread and on every core. The renderer benchmarks time the
// rendering alone; these show whether the whole command keeps up with it.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/suite.h"
#include "host/render/renderer.h"
#include "tests/support/child_process.h"

namespace bench {

namespace {

// The rows: a deep noise written to PNG and to OpenEXR (there the file is much of the work), and an oversampled
// render, whose jitter every worker draws from its own generator.
struct Command {
    const char* name;
    const char* plugin;
    std::vector<std::string> options;
    const char* output;  // file name in the scratch folder
};

const Command kCommands[] = {
    {"vaportex_2048_depth6_png", "vaportex", {"--size", "2048x2048", "-p", "Noise Depth=6"}, "s.png"},
    {"vaportex_2048_depth6_exr", "vaportex", {"--size", "2048x2048", "-p", "Noise Depth=6"}, "s.exr"},
    {"graintex_1024_osa8_png", "graintex", {"--size", "1024", "-p", "OSA=8"}, "g.png"},
};

// A folder for the images the commands write (under $TMPDIR), removed when the program ends.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "texture_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& dir() const { return dir_; }  // empty when it could not be made

  private:
    std::filesystem::path dir_;
};

// Runs `args` (the program first) to its end, standard output discarded and standard error into `err`. Returns an
// empty string when it exited with status 0, else what went wrong (the first line it wrote to standard error).
std::string run(const std::vector<std::string>& args, const std::filesystem::path& err) {
    testsupport::ChildOptions options;
    options.stdout_file = "/dev/null";
    options.stderr_file = err;
    int status = 0;
    try {
        status = testsupport::run_child(args, options);
    } catch (const std::exception& e) {
        return "cannot run " + args[0] + ": " + e.what();
    }
    if (status == 0) return {};
    std::ifstream in(err);
    std::string line;
    std::getline(in, line);
    return "texhost failed: " + (line.empty() ? "exit status " + std::to_string(status) : line);
}

}  // namespace

void register_command_benchmarks(const std::string& texhost, const std::filesystem::path& plugin_dir) {
    static const Scratch scratch;
    const int all = texhost::available_cores();
    std::vector<int> counts{1};
    if (all > 1) counts.push_back(all);
    for (const Command& c : kCommands) {
        for (int threads : counts) {
            const std::string name = std::string(kCommandPrefix) + c.name + "/threads:" + std::to_string(threads) +
                                     (threads == all ? "(all)" : "");
            std::vector<std::string> args{texhost, "render", (plugin_dir / (std::string(c.plugin) + ".so")).string()};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {"--threads", std::to_string(threads), "-q", "-o", (scratch.dir() / c.output).string()});
            const std::filesystem::path err = scratch.dir() / "stderr.txt";
            benchmark::RegisterBenchmark(name.c_str(), [args, err](benchmark::State& state) {
                if (scratch.dir().empty()) state.SkipWithError("no scratch folder for the images");
                for (auto _ : state) {
                    const auto start = std::chrono::steady_clock::now();
                    const std::string failed = run(args, err);
                    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                    if (!failed.empty()) {
                        state.SkipWithError(failed.c_str());
                        break;
                    }
                    state.SetIterationTime(took.count());
                }
            })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
}

}  // namespace bench

// Calls into different plug-in libraries from different threads at the same time give exactly the results of the
// same calls made one after another. Each library's only mutable state is its own ResultBlock, so libraries (and
// private copies of one library) are independent; the tsan preset runs this under ThreadSanitizer.
//
// The one state the libraries share is the C library's rand(), which the oversampling drivers draw from. Only one
// library per run jitters (an oversampling plug-in with "OSA" 4 and both offset vectors); every other call takes no
// draw, so the sequence of draws, and with it every result, is the same in both runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/common_params.h"
#include "tests/support/plugin_test_support.h"

namespace {

using testsupport::float_slot;
using testsupport::int_slot;

constexpr unsigned kRandSeed = 20240611;
constexpr int kCallsPerLibrary = 1500;
constexpr int kConcurrentRounds = 3;

struct Call {
    int subtype;
    texhost::ParamValues params;
    Float3 point;
    bool offsets;
};

// Results of one call as bits: return code, then the eight ResultBlock slots.
struct Outcome {
    int code;
    uint32_t slots[RESULT_BLOCK_SLOTS];
    bool operator==(const Outcome&) const = default;
};

struct Library {
    std::string name;
    texhost::Plugin plugin;
    std::vector<Call> calls;
};

// A fixed, varied sequence of calls: points spread over several cells, each named sub-type, the defaults, every
// noise switch at the deepest declared depth, and the bump switch off. `jitter` gives four jittered samples per
// call to an oversampling plug-in; otherwise its "OSA" stays 1, which takes no draw.
std::vector<Call> make_calls(const texhost::Plugin& plugin, bool jitter) {
    const texhost::PluginInfo& info = plugin.info();
    const int subtypes = std::max<int>(1, static_cast<int>(info.subtypes.size()));
    const std::optional<int> osa = texhost::osa_slot(info);

    texhost::ParamValues defaults = plugin.default_params();
    if (osa) defaults[static_cast<std::size_t>(*osa)] = int_slot(jitter ? 4 : 1);
    texhost::ParamValues busy = defaults;
    busy[frame::kSlotNoiseDepth] = int_slot(6);
    for (int slot : {frame::kSlotHardNoise, frame::kSlotWrapX, frame::kSlotWrapY})
        busy[static_cast<std::size_t>(slot)] = int_slot(1);
    busy[frame::kSlotNoiseSize] = float_slot(0.35f);
    texhost::ParamValues bump_off = defaults;
    bump_off[frame::kSlotAnalyticBump] = int_slot(0);
    const texhost::ParamValues* variants[] = {&defaults, &busy, &bump_off};

    std::vector<Call> calls;
    uint32_t state = 12345;  // a small LCG of our own: the test must not draw from rand()
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * 0x1p-24f;  // [0, 1)
    };
    for (int i = 0; i < kCallsPerLibrary; ++i) {
        const Float3 p{next() * 8.0f - 4.0f, next() * 8.0f - 4.0f, next() * 2.0f - 1.0f};
        calls.push_back({i % subtypes, *variants[i % 3], p, i % 5 != 0});
    }
    return calls;
}

std::vector<Outcome> run(const Library& lib) {
    const Float3 dxt{0.02f, 0.001f, -0.004f}, dyt{-0.002f, 0.015f, 0.003f};
    std::vector<Outcome> out;
    out.reserve(lib.calls.size());
    for (const Call& c : lib.calls) {
        Outcome o;
        o.code = lib.plugin.evaluate(c.subtype, c.params, c.point, c.offsets ? &dxt : nullptr,
                                     c.offsets ? &dyt : nullptr)
                     .return_code;
        std::memcpy(o.slots, lib.plugin.result_block(), sizeof o.slots);
        out.push_back(o);
    }
    return out;
}

void clear_result_blocks(const std::vector<Library>& libs) {
    for (const Library& lib : libs) std::memset(lib.plugin.descriptor().result_block, 0, sizeof(float) * RESULT_BLOCK_SLOTS);
}

// The same libraries, first one after another and then each on its own thread, all started together.
void expect_concurrent_equals_sequential(const std::vector<Library>& libs) {
    clear_result_blocks(libs);
    std::srand(kRandSeed);
    std::vector<std::vector<Outcome>> sequential;
    for (const Library& lib : libs) sequential.push_back(run(lib));

    for (int round = 0; round < kConcurrentRounds; ++round) {
        clear_result_blocks(libs);
        std::srand(kRandSeed);
        std::vector<std::vector<Outcome>> concurrent(libs.size());
        std::latch start(static_cast<std::ptrdiff_t>(libs.size()));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < libs.size(); ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                concurrent[i] = run(libs[i]);
            });
        }
        for (std::thread& t : threads) t.join();

        for (std::size_t i = 0; i < libs.size(); ++i) {
            ASSERT_EQ(concurrent[i].size(), sequential[i].size());
            for (std::size_t k = 0; k < sequential[i].size(); ++k) {
                ASSERT_EQ(concurrent[i][k], sequential[i][k])
                    << libs[i].name << " call " << k << ", round " << round << ": value bits 0x" << std::hex
                    << concurrent[i][k].slots[RESULT_SLOT_VALUE] << " concurrent, 0x" << sequential[i][k].slots[RESULT_SLOT_VALUE] << " sequential";
            }
        }
    }
}

const char* const kPlugins[] = {"graintex", "loomtex", "masontex", "veintex", "vaportex"};

bool built(const char* name) { return std::filesystem::exists(testsupport::plugin_path(name)); }

TEST(Concurrency, DifferentLibrariesOnDifferentThreadsGiveTheSequentialResults) {
    std::vector<Library> libs;
    bool jitter_taken = false;
    for (const char* name : kPlugins) {
        if (!built(name)) continue;
        texhost::Plugin plugin = testsupport::open_plugin(name);
        // The first oversampling library jitters; the others draw nothing.
        const bool jitter = !jitter_taken && texhost::osa_slot(plugin.info()).has_value();
        jitter_taken = jitter_taken || jitter;
        std::vector<Call> calls = make_calls(plugin, jitter);
        libs.push_back({name, std::move(plugin), std::move(calls)});
    }
    if (libs.size() < 2) GTEST_SKIP() << "fewer than two plug-ins built";
    expect_concurrent_equals_sequential(libs);
}

TEST(Concurrency, PrivateCopiesOfOneLibraryOnDifferentThreadsGiveTheSequentialResults) {
    const char* name = nullptr;
    for (const char* n : kPlugins)
        if (!name && built(n)) name = n;
    if (!name) GTEST_SKIP() << "no plug-in built";
    // The copies are opened side by side, as the renderer opens one per worker thread.
    constexpr int kCopies = 4;
    std::vector<std::optional<texhost::Plugin>> opened(kCopies);
    {
        std::latch start(kCopies);
        std::vector<std::jthread> openers;
        for (int copy = 0; copy < kCopies; ++copy)
            openers.emplace_back([&, copy] {
                start.arrive_and_wait();
                try {
                    opened[static_cast<std::size_t>(copy)].emplace(
                        texhost::Plugin::open(testsupport::plugin_path(name), texhost::Isolation::Private));
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "copy " << copy << ": " << e.what();
                }
            });
    }
    for (const auto& p : opened) ASSERT_TRUE(p.has_value());
    std::vector<Library> libs;
    for (int copy = 0; copy < kCopies; ++copy) {
        texhost::Plugin plugin = std::move(*opened[static_cast<std::size_t>(copy)]);
        // Only the first copy jitters, as above; each copy gets the same calls otherwise.
        std::vector<Call> calls = make_calls(plugin, copy == 0);
        libs.push_back({std::string(name) + " copy " + std::to_string(copy), std::move(plugin), std::move(calls)});
    }
    expect_concurrent_equals_sequential(libs);
}

}  // namespace

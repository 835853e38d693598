// The host's per-thread rand()/srand(): the C library's exact sequence, one generator per thread, lazy pixel
// seeds, the plug-ins' calls bound to it whether a plug-in is loaded normally or as a private copy, and the check
// that tells a render when they are not. (A program that does not export rand and srand is built and run against
// the installed package: host/example/unexported_host.cpp.)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin/plugin_host.h"
#include "host/plugin/thread_rand.h"
#include "tests/support/plugin_test_support.h"

namespace {

// The C library's own rand() and srand(), found past this program's definitions.
struct LibcRand {
    int (*rand)() = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "rand"));
    void (*srand)(unsigned) = reinterpret_cast<void (*)(unsigned)>(dlsym(RTLD_NEXT, "srand"));
    LibcRand() {
        EXPECT_NE(reinterpret_cast<void*>(rand), reinterpret_cast<void*>(&::rand)) << "rand is not the host's own";
    }

    std::vector<int> sequence(unsigned seed, int count) const {
        srand(seed);
        std::vector<int> out;
        for (int i = 0; i < count; ++i) out.push_back(rand());
        return out;
    }
};

std::vector<int> draws(int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(std::rand());
    return out;
}

TEST(ThreadRand, ReproducesTheCLibrarySequence) {
    const LibcRand libc;
    ASSERT_NE(libc.rand, nullptr);
    ASSERT_NE(libc.srand, nullptr);
    // 0 counts as 1; seeds at and above 2^31 - 1 take the Lehmer step's reduction; far past the 310 discarded.
    for (const unsigned seed : {0u, 1u, 2u, 7u, 12345u, 2147483646u, 2147483647u, 2147483648u, 4294967295u}) {
        std::srand(seed);
        EXPECT_EQ(draws(5000), libc.sequence(seed, 5000)) << "seed " << seed;
    }
    // A thread that never seeds starts as srand(1) does.
    std::vector<int> unseeded;
    std::thread([&] { unseeded = draws(100); }).join();
    EXPECT_EQ(unseeded, libc.sequence(1, 100));
}

TEST(ThreadRand, EachThreadHasItsOwnGenerator) {
    const LibcRand libc;
    std::srand(5);
    std::vector<int> mine = draws(10);
    // Another thread seeding and drawing meanwhile changes nothing here.
    std::vector<int> theirs;
    std::thread([&] {
        std::srand(5);
        theirs = draws(1000);
    }).join();
    const std::vector<int> more = draws(10);
    mine.insert(mine.end(), more.begin(), more.end());
    EXPECT_EQ(mine, libc.sequence(5, 20));
    EXPECT_EQ(theirs, libc.sequence(5, 1000));
}

TEST(ThreadRand, LazySeedActsAsSrandAtTheFirstDraw) {
    const LibcRand libc;
    texhost::seed_thread_rand_lazily(77);
    EXPECT_EQ(draws(50), libc.sequence(77, 50));
    // srand() after a lazy seed wins; a later lazy seed replaces the running sequence.
    texhost::seed_thread_rand_lazily(78);
    std::srand(79);
    EXPECT_EQ(draws(3), libc.sequence(79, 3));
    texhost::seed_thread_rand_lazily(80);
    EXPECT_EQ(draws(3), libc.sequence(80, 3));
}

TEST(ThreadRand, RunSeedsDependOnEveryInput) {
    const uint32_t base = texhost::run_seed(5, 10, 20);
    EXPECT_EQ(base, texhost::run_seed(5, 10, 20));
    EXPECT_NE(base, texhost::run_seed(6, 10, 20));
    EXPECT_NE(base, texhost::run_seed(5, 11, 20));
    EXPECT_NE(base, texhost::run_seed(5, 10, 21));
    EXPECT_NE(texhost::run_seed(5, 1, 0), texhost::run_seed(5, 0, 1)) << "run and row are not interchangeable";
}

// An oversampling plug-in's draws come from the calling thread's host generator: after srand(s) and one call with
// "OSA" n (2 (n - 1) draws), rand() gives the C library's draw number 2 (n - 1) + 1 after srand(s), and the C
// library's own generator has not moved.
TEST(ThreadRand, PlugInsDrawFromTheHostGenerator) {
    const LibcRand libc;
    for (const texhost::Isolation isolation : {texhost::Isolation::Shared, texhost::Isolation::Private}) {
        const texhost::Plugin plugin = texhost::Plugin::open(testsupport::plugin_path("graintex"), isolation);
        texhost::ParamValues params = plugin.default_params();
        const int osa = 6;
        params[static_cast<std::size_t>(plugin.info().find_param("OSA")->slot)].i = osa;
        const Float3 dx{0.01f, 0.0f, 0.0f}, dy{0.0f, 0.01f, 0.0f};

        std::srand(1234);
        libc.srand(99);
        plugin.evaluate(0, params, Float3{0.3f, 0.2f, 0.0f}, &dx, &dy);
        const int next = std::rand();
        EXPECT_EQ(next, libc.sequence(1234, 2 * (osa - 1) + 1).back())
            << (isolation == texhost::Isolation::Private ? "private copy" : "shared load");
        libc.srand(99);
        const int libc_first = libc.rand();
        libc.srand(99);
        plugin.evaluate(0, params, Float3{0.3f, 0.2f, 0.0f}, &dx, &dy);
        EXPECT_EQ(libc.rand(), libc_first) << "the C library's generator was drawn from";
    }
}

// The probe sees draws from this library's generator and nothing else, and the caller's sequence (seeded, or
// lazily seeded and not yet drawn from) goes on afterwards as if the probe had not run, also when the call throws.
TEST(ThreadRand, ProbeSeesOnlyThisLibrarysGeneratorAndRestoresIt) {
    const LibcRand libc;
    struct Case {
        const char* what;
        std::function<void()> call;
        bool draws;
    };
    const Case cases[] = {
        {"one rand()", [] { static_cast<void>(std::rand()); }, true},
        {"srand() alone", [] { std::srand(3); }, true},
        {"a thousand draws", [] { static_cast<void>(draws(1000)); }, true},
        {"the C library's rand()", [&] { static_cast<void>(libc.rand()); }, false},
        {"the C library's srand() and rand()", [&] { static_cast<void>(libc.sequence(3, 5)); }, false},
        {"no draw", [] {}, false},
    };
    for (const Case& c : cases) {
        std::srand(42);
        std::vector<int> seen = draws(3);
        EXPECT_EQ(texhost::draws_from_thread_rand(c.call), c.draws) << c.what;
        const std::vector<int> after = draws(3);
        seen.insert(seen.end(), after.begin(), after.end());
        EXPECT_EQ(seen, libc.sequence(42, 6)) << c.what << ": the caller's sequence moved";

        texhost::seed_thread_rand_lazily(77);
        EXPECT_EQ(texhost::draws_from_thread_rand(c.call), c.draws) << c.what;
        EXPECT_EQ(draws(3), libc.sequence(77, 3)) << c.what << ": the pending seed was lost";
    }

    std::srand(42);
    std::vector<int> seen = draws(2);
    EXPECT_THROW(texhost::draws_from_thread_rand([] {
                     static_cast<void>(draws(10));
                     throw std::runtime_error("the call failed");
                 }),
                 std::runtime_error);
    const std::vector<int> after = draws(2);
    seen.insert(seen.end(), after.begin(), after.end());
    EXPECT_EQ(seen, libc.sequence(42, 4)) << "the generator was not put back after an exception";
}

// This test program links the host library as any host does, so its global rand and srand are the library's.
TEST(ThreadRand, ProgramExportsTheLibrarysRandAndSrand) {
    EXPECT_TRUE(texhost::program_exports_thread_rand());
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "rand"), reinterpret_cast<void*>(&::rand));
}

// Every plug-in passes the check, loaded either way, with its defaults, a large "OSA" or no block, and the check
// leaves the calling thread's sequence alone. The oversampling ones pass by drawing from this library's generator;
// the single-sample ones (test_probe_single has an "OSA" row but never draws) because they name no rand.
TEST(ThreadRand, EveryPlugInPassesTheBindingCheck) {
    const LibcRand libc;
    const struct {
        const char* name;
        bool draws;
    } plugins[] = {{"loomtex", true},  {"graintex", true},          {"test_probe_oversample", true},
                   {"masontex", false}, {"veintex", false}, {"vaportex", false}, {"test_probe_single", false}};
    for (const auto& [name, draws_when_oversampled] : plugins) {
        for (const texhost::Isolation isolation : {texhost::Isolation::Shared, texhost::Isolation::Private}) {
            const texhost::Plugin plugin = texhost::Plugin::open(testsupport::plugin_path(name), isolation);
            const char* how = isolation == texhost::Isolation::Private ? "private copy" : "shared load";
            texhost::ParamValues params = plugin.default_params();
            const std::optional<int> osa = texhost::osa_slot(plugin.info());
            if (osa) params[static_cast<std::size_t>(*osa)].i = 64;
            for (const texhost::ParamValues& block : {plugin.default_params(), params, texhost::ParamValues{}}) {
                std::srand(9);
                EXPECT_EQ(texhost::thread_rand_fault(plugin, 0, block), "") << name << ", " << how;
                EXPECT_EQ(draws(4), libc.sequence(9, 4)) << name << ", " << how << ": the caller's sequence moved";
            }
            const Float3 dx{0.01f, 0.0f, 0.0f}, dy{0.0f, 0.01f, 0.0f};
            EXPECT_EQ(texhost::draws_from_thread_rand(
                          [&] { plugin.evaluate(0, params, Float3{0.3f, 0.2f, 0.0f}, &dx, &dy); }),
                      draws_when_oversampled)
                << name << ", " << how;
        }
    }
}

}  // namespace

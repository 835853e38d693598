// The host's per-thread rand()/srand(): the C library's exact sequence, one generator per thread, lazy pixel
// seeds, and the plug-ins' calls bound to it whether a plug-in is loaded normally or as a private copy.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace

// Checks that the C library's sincos gives the bits of its sin and cos, which the pattern textures rely on: the
// compiler turns a sine and a cosine of one angle into one sincos call, while the unoptimised digest build calls
// them apart. Not part of the build or the tests (a full run takes minutes on several cores):
//
//   g++ -O2 -std=c++20 -fno-builtin -pthread textures/tools/sincos_check.cpp -o /tmp/sincos_check
//   /tmp/sincos_check 0     every float, as a double
//   /tmp/sincos_check 1     every float times 3.1415926 (exactly the wood "Vertical" angle of a float coordinate)
//   /tmp/sincos_check 2     2^32 pseudo-random doubles: raw bit patterns and values in [-64, 64], alternately
//
// Run each again with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA for glibc's non-FMA path. Prints the first
// mismatches and their count; exits non-zero when there is one.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

uint64_t bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

std::atomic<uint64_t> mismatches{0};

void check(double a) {
    double s, c;
    sincos(a, &s, &c);
    volatile double apart = a;  // keeps the compiler from fusing these two into sincos as well
    const double s2 = std::sin(apart), c2 = std::cos(apart);
    if (bits(s) != bits(s2) || bits(c) != bits(c2)) {
        if (mismatches.fetch_add(1) < 10)
            std::printf("mismatch at %a: sincos (%a, %a), sin and cos (%a, %a)\n", a, s, c, s2, c2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int mode = argc > 1 ? std::atoi(argv[1]) : 0;
    // Four threads: a few minutes per mode, and room left on a shared machine.
    constexpr unsigned threads = 4;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            uint64_t state = 0x9E3779B97F4A7C15ull * (t + 1);
            for (uint64_t i = t; i < (uint64_t{1} << 32); i += threads) {
                const auto u = static_cast<uint32_t>(i);
                float f;
                std::memcpy(&f, &u, sizeof f);
                if (mode == 0) {
                    check(f);
                } else if (mode == 1) {
                    check(static_cast<double>(f) * 3.1415926);
                } else {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    double d;
                    std::memcpy(&d, &state, sizeof d);
                    if (i & 1) d = (static_cast<double>(state >> 11) * 0x1p-53 - 0.5) * 128.0;
                    check(d);
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    std::printf("mode %d: %llu mismatches\n", mode, static_cast<unsigned long long>(mismatches.load()));
    return mismatches.load() == 0 ? 0 : 1;
}

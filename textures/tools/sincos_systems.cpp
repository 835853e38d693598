// Prints the bits of the sines and cosines the plug-ins would get from the C run-time of the system it is built
// for, on fixed pseudo-random inputs, so that two systems can be compared line for line. Not part of the build or
// the tests:
//
//   g++ -O2 -std=c++20 -ffp-contract=off -fno-builtin textures/tools/sincos_systems.cpp -o /tmp/sincos_linux
//   x86_64-w64-mingw32-g++-posix -O2 -std=c++20 -ffp-contract=off -fno-builtin -static \
//       textures/tools/sincos_systems.cpp -o /tmp/sincos_windows.exe
//   /tmp/sincos_linux > /tmp/linux.txt; wine /tmp/sincos_windows.exe > /tmp/windows.txt
//   paste -d' ' /tmp/linux.txt /tmp/windows.txt |
//       awk '$3 != $8 || $4 != $9 { n[$1]++ } END { for (c in n) print c, n[c] }'
//
// One line per input: "<class> <input> <sin> <cos> <source>" (hexadecimal bits). The classes, 200,000 inputs each:
// 0 doubles in [-4, 4] (marble's, the weave's and the bricks' angles), 1 in [-10^6, 10^6] (wood's), 2 within 64
// ulps of a multiple of pi/2 up to 10^5 pi/2 (next to the zeros of sine and cosine, where the fall-back paths go),
// 3 of magnitude 2^20 to 2^1000 (huge angles, also a fall-back). The sine and cosine come from sincos, the call the
// compiler makes for a sine and a cosine of one angle. On Windows, with the argument "msvcrt", they come instead from
// msvcrt.dll's sin and cos (what a plug-in linked against that DLL's functions would get).
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

uint64_t bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double from_bits(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// splitmix64: the same inputs on every system.
uint64_t next(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double unit(uint64_t& state) { return static_cast<double>(next(state) >> 11) * 0x1p-53; }

double input(int cls, uint64_t& state) {
    switch (cls) {
        case 0: return (unit(state) * 2.0 - 1.0) * 4.0;
        case 1: return (unit(state) * 2.0 - 1.0) * 1e6;
        case 2: {
            const double k = static_cast<double>(1 + next(state) % 100000);
            const double x = k * 1.5707963267948966;  // k pi/2, rounded
            const int64_t ulps = static_cast<int64_t>(next(state) % 129) - 64;
            return from_bits(bits(x) + static_cast<uint64_t>(ulps));
        }
        default: {
            const int exponent = 20 + static_cast<int>(next(state) % 981);
            const double m = 1.0 + unit(state);
            return std::ldexp(next(state) & 1 ? m : -m, exponent);
        }
    }
}

using Fn = double (*)(double);

}  // namespace

int main(int argc, char** argv) {
    const bool msvcrt = argc > 1 && std::string(argv[1]) == "msvcrt";
    Fn sin_fn = nullptr, cos_fn = nullptr;
    const char* source = "runtime";
#if defined(_WIN32)
    if (msvcrt) {
        HMODULE crt = LoadLibraryA("msvcrt.dll");
        if (!crt) return 1;
        FARPROC s = GetProcAddress(crt, "sin"), c = GetProcAddress(crt, "cos");
        if (!s || !c) return 1;
        std::memcpy(&sin_fn, &s, sizeof s);
        std::memcpy(&cos_fn, &c, sizeof c);
        source = "msvcrt";
    }
#else
    if (msvcrt) return 2;
#endif
    for (int cls = 0; cls < 4; ++cls) {
        uint64_t state = 0x5EED0000u + static_cast<uint64_t>(cls);
        for (int i = 0; i < 200000; ++i) {
            const double x = input(cls, state);
            double s, c;
            if (sin_fn) {
                s = sin_fn(x);
                c = cos_fn(x);
            } else {
                sincos(x, &s, &c);
            }
            std::printf("%d %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %s\n", cls, bits(x), bits(s), bits(c), source);
        }
    }
    return 0;
}

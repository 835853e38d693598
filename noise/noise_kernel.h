// The noise kernel: octave sums of one, two or four points, written once over four double lanes (x, y, z and an
// unused fourth) and compiled once per instruction set.
//
// How the work is laid out. The arithmetic is fixed: every value is rounded where it is stored, and each output
// component of a lattice is a chain of eight additions to a float, each widened, added in double and rounded back,
// in corner order. That chain is the cost; everything around it is arranged to be cheap and to let independent
// chains overlap:
//  - x, y and z of a point go through the same operations, so they travel side by side in the lanes of one
//    vector: the scale, floor and fraction of all three axes, both falloff weights, and each corner's
//    contribution and running sum (the lanes never mix: each is the scalar operation of its component);
//  - the hash ends in a slot of a table of gradient rows in double precision (noise/noise_tables.h), so that a
//    corner reads its whole gradient with one load and the corner (i, j, 1) reads the entry after (i, j, 0);
//  - the lattices of all octaves and all points of a call are set up first and then summed corner by corner side
//    by side, so that their chains overlap instead of waiting on each other;
//  - the amplitudes and their running sums are the same for every call and come from a table made at compile time.
//
// Each file that compiles the kernel (noise/noise_kernel_<form>.cpp) defines the namespace alias `lanes` to one of
// the lane forms (noise/lanes_portable.h, lanes_sse2.h, lanes_avx2.h) and then includes this header. Everything here
// has internal linkage, so that each form's copy stays its own: the AVX2 copy is compiled for AVX2 and must never
// stand in for the others.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "noise/noise_amplitudes.h"
#include "noise/noise_kernels.h"
#include "noise/noise_tables.h"
#include "noise/replay_sum.h"

namespace {

using lanes::Floats;
using lanes::Vec;

// ---- Axes of a lattice cell -------------------------------------------------------------------------------------

// Falloff weights 1 - 3t^2 + 2|t|^3 evaluated as written: ((1 - (3t)t) + ((2t)t)t) for near corners (t = f >= 0)
// and ((1 - (3t)t) - ((2t)t)t) for far corners (t = f - 1 <= 0).
[[gnu::always_inline]] inline Vec falloff_near(Vec t) {
    using lanes::splat;
    return (splat(1.0) - (splat(3.0) * t) * t) + ((splat(2.0) * t) * t) * t;
}
[[gnu::always_inline]] inline Vec falloff_far(Vec t) {
    using lanes::splat;
    return (splat(1.0) - (splat(3.0) * t) * t) - ((splat(2.0) * t) * t) * t;
}

// The scaled coordinate s = float(quotient) split at its floor: the low eight bits of floor(s), and the fraction.
// The general form of the lane forms' floor_fraction, for every value.
inline void floor_fraction_scalar(double quotient, uint32_t* cell, double* fraction) {
    const float s = static_cast<float>(quotient);
    // floor(s) within +-2^62 through a 64-bit truncation, one lower below a negative non-integer (the truncated
    // float and that integer minus 1 are floats exactly). Beyond 2^62 every float is a whole multiple of 2^39:
    // floor(s) = s with low bits 0. NaN keeps floor(s) = s (its offsets are NaN, so the result is NaN whatever
    // cell it hashes to).
    *cell = 0;
    // An infinite s (a coordinate scaled past the float range by a tiny cell, or an infinite coordinate) takes
    // the limit of the large values, whose fractions are all 0 from 2^23 on: fraction 0 in cell 0, so that such an
    // octave adds nothing instead of turning the whole noise vector into NaN (inf - inf).
    if (std::isinf(s)) {
        *fraction = 0.0;
        return;
    }
    float floored = s;
    if (std::fabs(s) < 0x1p62f) {
        int64_t t = static_cast<int64_t>(s);
        t -= static_cast<float>(t) > s ? 1 : 0;
        floored = static_cast<float>(t);
        *cell = static_cast<uint32_t>(t) & 255u;
    }
    // The fraction stored as a float: the float subtraction rounds the exact difference once, as a double
    // subtraction followed by the store would (below a negative non-integer the difference needs rounding).
    *fraction = s - floored;
}

// One lattice evaluation: everything its corner sum reads. Corner (i, j, k) is number 4i + 2j + k; the pair (i, j)
// is number ij = 2i + j.
struct Lattice {
    Vec near;       // (dx_0, dy_0, dz_0): offsets of the point from its near corner, f = s - floor(s)
    Vec far;        // (dx_1, dy_1, dz_1) = f - 1: offsets from the far corner
    Vec weight[2];  // lane ij of weight[k]: W(dx_i) W(dy_j) W(dz_k), multiplied in that order
    uint32_t row[4];  // byte offset in noise_grad_by_slot of the row of corner (i, j, 0); (i, j, 1) takes the next
};

// The point scaled into the lattice: its coordinates plus 1, in double (the offset comes before the division on
// every axis), divided by the cell size.
[[gnu::always_inline]] inline Vec scaled(Vec shifted, double cell_size) { return shifted / lanes::splat(cell_size); }

// The lattice evaluation of a scaled point (`quotient`, rounded to float here): offsets, weights and hashed rows.
[[gnu::always_inline]] inline void make_lattice(Vec quotient, uint32_t seed, Lattice* l) {
    using lanes::splat;
    uint32_t cell[3];
    if (!lanes::floor_fraction(quotient, cell, &l->near)) {
        double f[3];
        floor_fraction_scalar(lanes::lane<0>(quotient), &cell[0], &f[0]);
        floor_fraction_scalar(lanes::lane<1>(quotient), &cell[1], &f[1]);
        floor_fraction_scalar(lanes::lane<2>(quotient), &cell[2], &f[2]);
        l->near = lanes::make(f[0], f[1], f[2]);
    }
    l->far = l->near - splat(1.0);
    const Vec near_weight = falloff_near(l->near);
    const Vec far_weight = falloff_far(l->far);

    // Corner weights, multiplied in the order x, y, z.
    const Vec wxy = lanes::xy_products(near_weight, far_weight);
    l->weight[0] = lanes::scale4(wxy, lanes::lane<2>(near_weight));
    l->weight[1] = lanes::scale4(wxy, lanes::lane<2>(far_weight));

    // Hash the cell: P[P[P[ix] + iy (+1)] + iz + k + seed], every index taken modulo 256. Unsigned sums keep the
    // low eight bits of the signed ones without overflow; the seed enters in the last stage only, and the last
    // lookup is the slot of the gradient row table.
    const unsigned char* perm = noise_perm_twice.data();
    const uint32_t a = perm[cell[0]], b = perm[cell[0] + 1u];
    const uint32_t zs = cell[2] + seed;
    constexpr uint32_t kRow = sizeof(NoiseGradRow);
    l->row[0] = ((perm[a + cell[1]] + zs) & 255u) * kRow;
    l->row[1] = ((perm[a + cell[1] + 1u] + zs) & 255u) * kRow;
    l->row[2] = ((perm[b + cell[1]] + zs) & 255u) * kRow;
    l->row[3] = ((perm[b + cell[1] + 1u] + zs) & 255u) * kRow;
}

// A lattice evaluation that gives the zero vector, for a cell size of 0: every contribution is 0 * g * 0.
inline void make_zero_lattice(Lattice* l) {
    l->near = l->far = lanes::make(0.0, 0.0, 0.0);
    l->weight[0] = l->weight[1] = lanes::scale4(lanes::splat(0.0), 0.0);
    for (uint32_t& r : l->row) r = 0;
}

// ---- Corner sums -------------------------------------------------------------------------------------------------

// Adds the contribution (w g) d of corner (i, j, k), component by component, to the running float sums.
template <int Corner>
[[gnu::always_inline]] inline void add_corner(const Lattice& l, Floats& sum) {
    constexpr int ij = Corner >> 1, k = Corner & 1;
    constexpr int i = Corner >> 2, j = (Corner >> 1) & 1;
    const auto* g = reinterpret_cast<const NoiseGradRow*>(reinterpret_cast<const char*>(noise_grad_by_slot.data()) +
                                                          l.row[ij]) + k;
    const Vec term = (lanes::broadcast<ij>(l.weight[k]) * lanes::load_row(g)) * lanes::select<i | (j << 1) | (k << 2)>(l.near, l.far);
    sum = lanes::add_to(sum, term);
}

template <int Corner, int... n>
[[gnu::always_inline]] inline void add_corner_to_all(const Lattice* l, Floats* s, std::integer_sequence<int, n...>) {
    (add_corner<Corner>(l[n], s[n]), ...);
}

template <int N, int... corner>
[[gnu::always_inline]] inline void add_corners(const Lattice* l, Floats* s, std::integer_sequence<int, corner...>) {
    (add_corner_to_all<corner>(l, s, std::make_integer_sequence<int, N>()), ...);
}

// The corner sums of N lattice evaluations, corner by corner across all N, so that their N chains overlap.
template <int N>
[[gnu::always_inline]] inline void sum_corners(const Lattice* l, Floats* s) {
#pragma GCC unroll 4
    for (int n = 0; n < N; ++n) s[n] = lanes::zero_floats();
    add_corners<N>(l, s, std::make_integer_sequence<int, 8>());
}

// ---- Octave sums -------------------------------------------------------------------------------------------------

// Octave sum of one point: the weighted components and the amplitude sum.
struct OctaveSum {
    Floats sum;
    float total;
};

// Hard-noise shaping: folds the octave like an absolute value of its scalar noise s = (x + y) + z, multiplying it
// by sign(s) (|s| + 2) (s = 0 counts as positive). The shaped components are stored as floats before they are
// weighted and summed.
[[gnu::always_inline]] inline Floats shape(Floats v) {
    const Vec w = lanes::widen(v);
    const double sum = (lanes::lane<0>(w) + lanes::lane<1>(w)) + lanes::lane<2>(w);
    return lanes::narrow(w * lanes::splat(sum >= 0.0 ? sum + 2.0 : sum - 2.0));
}

// Adds the octave's vector v, weighted by its amplitude, to the sum; `total` is the amplitude sum after it.
[[gnu::always_inline]] inline void add_octave(OctaveSum* s, Floats v, float amplitude, float total) {
    s->sum = lanes::add_scaled(s->sum, amplitude, v);
    s->total = total;
}

// The octaves beyond the fixed point of the amplitude repeat the last one exactly: adds amplitude * v to the sums
// and amplitude to the amplitude sum `count` more times. Each of the four sums evolves on its own, so each is
// replayed by replay_sum: a huge depth ends in bounded time with the bits the full loop would give, also where a
// sum near 0 would creep by one subnormal step per octave for millions of octaves.
void replay_octave(OctaveSum* s, float amplitude, Floats v, int64_t count) {
    using noise_replay::replay_sum;
    const double a = amplitude;
    const float x = replay_sum(lanes::lane<0>(s->sum), a * lanes::lane<0>(v), count);
    const float y = replay_sum(lanes::lane<1>(s->sum), a * lanes::lane<1>(v), count);
    const float z = replay_sum(lanes::lane<2>(s->sum), a * lanes::lane<2>(v), count);
    s->total = replay_sum(s->total, a, count);
    s->sum = lanes::narrow(lanes::make(x, y, z));
}

// Sums the corners of N lattice evaluations, then adds each to its point's octave sum. The evaluations are numbers
// index .. index + N - 1 of a chunk that starts at octave `first`, evaluation e being point e % kPoints of octave
// first + e / kPoints; index is a multiple of 4, so the point of each is known at compile time.
template <int N, int kPoints, bool kHard>
[[gnu::always_inline]] inline void sum_and_add(const Lattice* l, int index, int first, OctaveSum* sums) {
    Floats s[N];
    sum_corners<N>(l, s);
#pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
        const int octave = first + (index + n) / kPoints;
        const Floats v = kHard ? shape(s[n]) : s[n];
        if (octave == 0) {
            // The first octave starts from the zero sums with amplitude 1: float(0 + 1 v) is v + 0 in float
            // arithmetic, exactly (only a -0 component turns into +0).
            sums[n % kPoints] = OctaveSum{lanes::plus_zero(v), noise_amplitudes.sum[0]};
        } else {
            add_octave(&sums[n % kPoints], v, noise_amplitudes.amplitude[octave], noise_amplitudes.sum[octave]);
        }
    }
}

// Any number of lattice evaluations of a chunk, four at a time.
template <int kPoints, bool kHard>
[[gnu::always_inline]] inline void sum_and_add(const Lattice* l, int count, int first, OctaveSum* sums) {
    int index = 0;
#pragma GCC unroll 8
    for (; count - index >= 4; index += 4) sum_and_add<4, kPoints, kHard>(l + index, index, first, sums);
    switch (count - index) {
        case 3: sum_and_add<3, kPoints, kHard>(l + index, index, first, sums); break;
        case 2: sum_and_add<2, kPoints, kHard>(l + index, index, first, sums); break;
        case 1: sum_and_add<1, kPoints, kHard>(l + index, index, first, sums); break;
        default: break;
    }
}

// True when every coordinate of the shifted points lies within +-2^24 (NaN does not).
[[gnu::always_inline]] inline bool within_unit_cell_domain(const Vec* points, int count) {
    bool within = true;
    for (int p = 0; p < count; ++p)
        within = within && std::fabs(lanes::lane<0>(points[p])) < kNoiseUnitCellBound &&
                 std::fabs(lanes::lane<1>(points[p])) < kNoiseUnitCellBound &&
                 std::fabs(lanes::lane<2>(points[p])) < kNoiseUnitCellBound;
    return within;
}

// Octaves set up and summed together (a depth below 8 takes one round).
constexpr int kChunk = 8;

// The cell size of an octave: the first one's times the octave's amplitude, stored as a float.
inline double cell_size(float size, int octave) {
    return static_cast<float>(static_cast<double>(size) * noise_amplitudes.amplitude[octave]);
}

// Adds octaves first .. first + kCount - 1 (kCount <= kChunk) of every point to its sum: sets up all their
// lattices, sums their corners side by side, then adds them in octave order.
template <int kPoints, int kCount, bool kHard>
[[gnu::always_inline]] inline void add_octaves(const Vec* points, float size, int first, uint32_t seed,
                                               OctaveSum* sums) {
    // The scaled points: a multiplication by the cell size's reciprocal where that gives the quotient's bits
    // (noise_unit_cell_reciprocals: "Noise Size" 1, the first octaves, shifted coordinates below 2^24), else the
    // division. A multiplication takes a few cycles where the division takes over ten, at the start of the path a
    // call waits for.
    Vec quotient[kCount * kPoints];
    if (first + kCount <= kNoiseReciprocalDepths && size == 1.0f && within_unit_cell_domain(points, kPoints)) {
#pragma GCC unroll 8
        for (int k = 0; k < kCount; ++k)
#pragma GCC unroll 4
            for (int p = 0; p < kPoints; ++p)
                quotient[k * kPoints + p] = points[p] * lanes::splat(noise_unit_cell_reciprocals.of_cell[first + k]);
    } else {
#pragma GCC unroll 8
        for (int k = 0; k < kCount; ++k)
#pragma GCC unroll 4
            for (int p = 0; p < kPoints; ++p) quotient[k * kPoints + p] = scaled(points[p], cell_size(size, first + k));
    }
    Lattice lattices[kCount * kPoints];
#pragma GCC unroll 8
    for (int n = 0; n < kCount * kPoints; ++n) make_lattice(quotient[n], seed, &lattices[n]);
    // An octave whose cell size is 0 gives the zero vector (the test comes before any division). The cell sizes
    // shrink from octave to octave, so only the chunk's last one can be the first to be 0.
    if (cell_size(size, first + kCount - 1) == 0.0) [[unlikely]] {
        for (int k = 0; k < kCount; ++k)
            if (cell_size(size, first + k) == 0.0)
                for (int p = 0; p < kPoints; ++p) make_zero_lattice(&lattices[k * kPoints + p]);
    }
    sum_and_add<kPoints, kHard>(lattices, kCount * kPoints, first, sums);
}

// The same for a count known at run time (1 to kChunk): groups of four lattices (4 / kPoints octaves) summed side by
// side, then the rest. A handful of group sizes keeps the code small; one point at depths below kChunk has its own
// straight copy (single_point).
template <int kPoints, bool kHard>
[[gnu::noinline]] void add_octaves(const Vec* points, float size, int first, int count, uint32_t seed,
                                   OctaveSum* sums) {
    constexpr int kGroup = 4 / kPoints;
    int k = 0;
    for (; count - k >= kGroup; k += kGroup) add_octaves<kPoints, kGroup, kHard>(points, size, first + k, seed, sums);
    const int rest = count - k;
    if constexpr (kGroup > 3) {
        if (rest == 3) add_octaves<kPoints, 3, kHard>(points, size, first + k, seed, sums);
    }
    if constexpr (kGroup > 2) {
        if (rest == 2) add_octaves<kPoints, 2, kHard>(points, size, first + k, seed, sums);
    }
    if constexpr (kGroup > 1) {
        if (rest == 1) add_octaves<kPoints, 1, kHard>(points, size, first + k, seed, sums);
    }
}
template <int kPoints>
[[gnu::always_inline]] inline void add_octaves(const Vec* points, float size, int hard, int first, int count,
                                               uint32_t seed, OctaveSum* sums) {
    if (hard) add_octaves<kPoints, true>(points, size, first, count, seed, sums);
    else add_octaves<kPoints, false>(points, size, first, count, seed, sums);
}

// Adds the octave at the fixed point of the amplitude to every point's sum, then replays it `repeats` more times:
// one lattice at a time, as this only runs for depths far beyond any a host passes.
template <int kPoints>
[[gnu::noinline]] void add_fixed_point_octave(const Vec* points, float size, int hard, int64_t repeats,
                                              uint32_t seed, OctaveSum* sums) {
    const float amplitude = noise_amplitudes.amplitude[kNoiseLastOctave];
    const float cell = static_cast<float>(static_cast<double>(size) * amplitude);
    for (int p = 0; p < kPoints; ++p) {
        Floats v = lanes::zero_floats();
        if (cell != 0.0f) {
            Lattice l;
            make_lattice(scaled(points[p], cell), seed, &l);
            sum_corners<1>(&l, &v);
        }
        if (hard) v = shape(v);
        add_octave(&sums[p], v, amplitude, noise_amplitudes.sum[kNoiseLastOctave]);
        replay_octave(&sums[p], amplitude, v, repeats);
    }
}

// The octave sum of `depth` divided by its amplitude sum: a multiplication by the reciprocal where that gives the
// same bits (noise/noise_amplitudes.h), else the division.
[[gnu::always_inline]] inline Floats divide_by_total(const OctaveSum& sum, int depth) {
    if (depth >= 0 && depth < kNoiseReciprocalDepths) return lanes::multiply(sum.sum, noise_reciprocals.of_sum[depth]);
    return lanes::divide(sum.sum, sum.total);
}

// The octave sums divided by the amplitude sums, written to out[0 .. kPoints - 1].
template <int kPoints>
[[gnu::always_inline]] inline void finish(const OctaveSum* sums, int depth, Float3* out) {
    for (int p = 0; p < kPoints; ++p) {
        const Floats r = divide_by_total(sums[p], depth);
        out[p] = Float3{lanes::lane<0>(r), lanes::lane<1>(r), lanes::lane<2>(r)};
    }
}

// noise_octaves of one point at a depth below kChunk, the call every texture makes: one function per depth and
// hard switch, with all of its octaves laid out straight.
template <int kDepth, bool kHard>
NoiseVec4 single_point(float size, float x, float y, float z, int seed) {
    // Every octave's cell size is 0 and gives the zero vector (see octave_sums).
    if (size == 0.0f) return NoiseVec4{0.0f, 0.0f, 0.0f, 0.0f};
    const Vec point = lanes::make(x + 1.0, y + 1.0, z + 1.0);
    OctaveSum sum{lanes::zero_floats(), 0.0f};
    add_octaves<1, kDepth + 1, kHard>(&point, size, 0, static_cast<uint32_t>(seed), &sum);
    return lanes::vec4(divide_by_total(sum, kDepth));
}

// The octave sums (noise_octaves) of kPoints points, written to out[0 .. kPoints - 1].
template <int kPoints>
void octave_sums(float size, int hard, const Float3* in, int depth, int seed, Float3* out) {
    if (depth < 0 || size == 0.0f) {
        // No octave is summed; 0 / 0 has no meaning, so the result stays the zero vector. A size of 0 turns the
        // noise off: every octave's cell size is 0 and gives the zero vector, which neither the shaping nor the
        // weighted sum nor the division by the amplitude sum changes.
        for (int p = 0; p < kPoints; ++p) out[p] = Float3{0.0f, 0.0f, 0.0f};
        return;
    }

    Vec points[kPoints];
    for (int p = 0; p < kPoints; ++p) points[p] = lanes::make(in[p].x + 1.0, in[p].y + 1.0, in[p].z + 1.0);
    const auto useed = static_cast<uint32_t>(seed);
    OctaveSum sums[kPoints];
    for (OctaveSum& s : sums) s = OctaveSum{lanes::zero_floats(), 0.0f};
    if (depth < kChunk) {
        add_octaves<kPoints>(points, size, hard, 0, depth + 1, useed, sums);
    } else {
        // Far beyond any depth a host passes: the octaves below the fixed point of the amplitude a chunk at a time,
        // then the fixed-point octave, which every further octave repeats.
        const int last = depth < kNoiseLastOctave - 1 ? depth : kNoiseLastOctave - 1;
        for (int first = 0; first <= last; first += kChunk) {
            const int count = last - first + 1 < kChunk ? last - first + 1 : kChunk;
            add_octaves<kPoints>(points, size, hard, first, count, useed, sums);
        }
        if (depth >= kNoiseLastOctave) add_fixed_point_octave<kPoints>(points, size, hard, depth - kNoiseLastOctave, useed, sums);
    }

    finish<kPoints>(sums, depth, out);
}

// The kernel's entries.
void kernel_lattice(float size, float x, float y, float z, Float3* out, int seed) {
    *out = Float3{0.0f, 0.0f, 0.0f};
    if (size == 0.0f) return;
    Lattice l;
    make_lattice(scaled(lanes::make(x + 1.0, y + 1.0, z + 1.0), size), static_cast<uint32_t>(seed), &l);
    Floats s;
    sum_corners<1>(&l, &s);
    *out = Float3{lanes::lane<0>(s), lanes::lane<1>(s), lanes::lane<2>(s)};
}

void kernel_octaves(float size, int hard, const Float3* points, int count, int depth, int seed, Float3* out) {
    switch (count) {
        case 1: octave_sums<1>(size, hard, points, depth, seed, out); break;
        case 2: octave_sums<2>(size, hard, points, depth, seed, out); break;
        default: octave_sums<4>(size, hard, points, depth, seed, out); break;
    }
}

// The kernel's table of entries.
template <int... depth>
constexpr NoiseKernel make_kernel(const char* name, std::integer_sequence<int, depth...>) {
    return NoiseKernel{name,
                       kernel_lattice,
                       kernel_octaves,
                       {{&single_point<depth, false>...}, {&single_point<depth, true>...}}};
}
constexpr NoiseKernel make_kernel(const char* name) {
    return make_kernel(name, std::make_integer_sequence<int, kNoiseSingleDepths>());
}

}  // namespace

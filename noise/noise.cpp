// The vector noise, fast. It must give the bits of noise/reference/reference_noise.cpp, the plain literal reading of
// the same definition, for every input (NoiseReference.* checks a million of them, the digests every build).
//
// Map, top down:
//   noise_call::tiled, octaves, lattice         the entries (end of file; noise.h); tiled blends the wrap evaluations
//   octave_sums<NX, NY>                         the octave sums of up to 2 x 2 points that share their x and y values
//   add_octaves, add_fixed_point_octave         a chunk of octaves side by side; the octave every deeper one repeats
//   sum_and_add, shape, add_octave,             one lattice's eight corners summed, the hard shaping, the weighted
//     replay_octave                               add to the octave sum, and the replay of identical deep octaves
//   make_lattice, sum_corners                   the hashed corners of one cell, and their chain of float additions
//   make_axes, falloff_near, falloff_far        scale, floor, fraction and falloff weights of two axes at once
//   kAmplitudes                                 every octave's amplitude and running amplitude sum, at compile time
#include "noise/noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "noise/noise_tables.h"
#include "noise/noise_pair.h"
#include "noise/replay_sum.h"

// How the work is laid out.
//
// The arithmetic is fixed: every value is rounded where it is stored, and each output component of a lattice is a
// chain of eight additions to a float, each widened, added in double and rounded back, in corner order. That chain
// is the cost; everything around it is arranged to be cheap and to let independent chains overlap:
//  - each axis (scale, floor, fraction, both falloff weights) is worked out once per octave and coordinate value,
//    not once per corner, two axes at a time, and shared by the wrap evaluations that have it in common;
//  - the hash ends in a slot of a table of gradient rows in double precision (noise/noise_tables.h), so that a
//    corner reads its gradient with one load and the next corner's row is the next entry;
//  - x and y travel side by side through one pair of doubles, and the z terms of two corners are multiplied
//    together (each lane is the scalar operation; only the additions to a sum must stay in order);
//  - the lattices of all octaves and all wrap evaluations of a call are set up first and then summed corner by
//    corner side by side, so that their chains overlap instead of waiting on each other;
//  - the amplitudes and their running sums are the same for every call and come from a table made at compile time.

namespace {

using noise_pair::FloatPair;
using noise_pair::Pair;

// Octave factor: each octave's cells and amplitude are 0.61 times the previous one's (not 0.618, not 0.5).
constexpr double kOctaveFactor = 0.61;

// ---- Amplitudes ------------------------------------------------------------------------------------------------

// The octave whose amplitude is the fixed point of a -> float(a * 0.61): the smallest subnormal, reached after a
// couple of hundred octaves. Every octave beyond it repeats it exactly.
constexpr int fixed_point_octave() {
    float a = 1.0f;
    for (int k = 0;; ++k) {
        const float next = static_cast<float>(a * kOctaveFactor);
        if (next == a) return k;
        a = next;
    }
}
constexpr int kLastOctave = fixed_point_octave();

// Amplitude a_k of octave k (also its cell-size factor) and the amplitude sum after it, as the octave loop computes
// them in floats: a_0 = 1, a_k+1 = float(a_k * 0.61), T_k = float(T_k-1 + a_k).
struct Amplitudes {
    float amplitude[kLastOctave + 1];
    float sum[kLastOctave + 1];
};
constexpr Amplitudes make_amplitudes() {
    Amplitudes t{};
    float a = 1.0f, sum = 0.0f;
    for (int k = 0; k <= kLastOctave; ++k) {
        sum = static_cast<float>(static_cast<double>(sum) + a);
        t.amplitude[k] = a;
        t.sum[k] = sum;
        a = static_cast<float>(a * kOctaveFactor);
    }
    return t;
}
constexpr Amplitudes kAmplitudes = make_amplitudes();
static_assert(kAmplitudes.amplitude[1] == 0.61f && kAmplitudes.sum[1] == 1.61f);

// ---- Axes of a lattice cell -------------------------------------------------------------------------------------

// Falloff weights 1 - 3t^2 + 2|t|^3 evaluated as written, for two offsets at once: ((1 - (3t)t) + ((2t)t)t) for
// near corners (t = f >= 0) and ((1 - (3t)t) - ((2t)t)t) for far corners (t = f - 1 <= 0).
[[gnu::always_inline]] inline Pair falloff_near(Pair t) {
    using namespace noise_pair;
    return (splat(1.0) - (splat(3.0) * t) * t) + ((splat(2.0) * t) * t) * t;
}
[[gnu::always_inline]] inline Pair falloff_far(Pair t) {
    using namespace noise_pair;
    return (splat(1.0) - (splat(3.0) * t) * t) - ((splat(2.0) * t) * t) * t;
}

// Two axes worked out together, lanes a and b: each a coordinate scaled into the lattice at a cell size.
struct AxisPair {
    Pair near;         // (f_a, f_b): offsets of the points from their near corners, f = s - floor(s)
    Pair far;          // (f_a - 1, f_b - 1): offsets from the far corners
    Pair near_weight;  // falloff weights of those offsets
    Pair far_weight;
    uint32_t cell[2];  // low eight bits of the cell indices floor(s); the hash uses nothing else
};

// The scaled coordinate s = float(quotient) split at its floor: the low eight bits of floor(s), and the fraction.
[[gnu::always_inline]] inline void floor_fraction_scalar(double quotient, uint32_t* cell, double* fraction) {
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

// The coordinates plus 1 (`shifted`, in double: the offset comes before the division on every axis) over the
// cell sizes, lane by lane.
[[gnu::always_inline]] inline AxisPair make_axes(Pair shifted, Pair cell_size) {
    using namespace noise_pair;
    const Pair quotient = shifted / cell_size;
    AxisPair p;
    if (!floor_fraction(quotient, p.cell, &p.near)) {
        double fa, fb;
        floor_fraction_scalar(lo(quotient), &p.cell[0], &fa);
        floor_fraction_scalar(hi(quotient), &p.cell[1], &fb);
        p.near = make(fa, fb);
    }
    p.far = p.near - splat(1.0);
    p.near_weight = falloff_near(p.near);
    p.far_weight = falloff_far(p.far);
    return p;
}

// One axis of a lattice evaluation: (near, far) offsets and weights, and the cell.
struct Axis {
    Pair offset;
    Pair weight;
    uint32_t cell;
};

template <int Lane>
[[gnu::always_inline]] inline Axis lane(const AxisPair& p) {
    using namespace noise_pair;
    if constexpr (Lane == 0) return Axis{lo_lo(p.near, p.far), lo_lo(p.near_weight, p.far_weight), p.cell[0]};
    else return Axis{hi_hi(p.near, p.far), hi_hi(p.near_weight, p.far_weight), p.cell[1]};
}

// ---- One lattice evaluation -------------------------------------------------------------------------------------

// Everything the corner sum of one lattice evaluation reads. Corner (i, j, k) is number 4i + 2j + k; the pair
// (i, j) is number ij = 2i + j.
struct Lattice {
    Pair weight[4];     // (w(i,j,0), w(i,j,1)): W(dx) W(dy) W(dz), multiplied in that order
    Pair offset_xy[4];  // (dx_i, dy_j)
    Pair offset_z;      // (dz_0, dz_1)
    uint32_t row[4];    // byte offset in noise_grad_by_slot of the row of corner (i, j, 0); (i, j, 1) takes the next
};

// Fills a lattice evaluation from its x weights (each in both lanes), the (W0, W1) pairs of y and z, the offset
// pairs (dx_i, dy_j) and (dz_0, dz_1), and the cells.
[[gnu::always_inline]] inline void fill_lattice(Pair wx0, Pair wx1, Pair wy, Pair wz, Pair d00, Pair d01, Pair d10,
                                                Pair d11, Pair dz, uint32_t cx, uint32_t cy, uint32_t cz, uint32_t seed,
                                                Lattice* l) {
    using namespace noise_pair;

    // Hash the cell: P[P[P[ix] + iy (+1)] + iz + k + seed], every index taken modulo 256. Unsigned sums keep the
    // low eight bits of the signed ones without overflow; the seed enters in the last stage only, and the last
    // lookup is the slot of the gradient row table.
    const unsigned char* perm = noise_perm_twice.data();
    const uint32_t a = perm[cx], b = perm[cx + 1u];
    const uint32_t zs = cz + seed;
    constexpr uint32_t kRow = sizeof(NoiseGradRow);
    l->row[0] = ((perm[a + cy] + zs) & 255u) * kRow;
    l->row[1] = ((perm[a + cy + 1u] + zs) & 255u) * kRow;
    l->row[2] = ((perm[b + cy] + zs) & 255u) * kRow;
    l->row[3] = ((perm[b + cy + 1u] + zs) & 255u) * kRow;

    // Corner weights, multiplied in the order x, y, z.
    const Pair wxy0 = wx0 * wy;  // (Wx0 Wy0, Wx0 Wy1)
    const Pair wxy1 = wx1 * wy;  // (Wx1 Wy0, Wx1 Wy1)
    l->weight[0] = splat_lo(wxy0) * wz;
    l->weight[1] = splat_hi(wxy0) * wz;
    l->weight[2] = splat_lo(wxy1) * wz;
    l->weight[3] = splat_hi(wxy1) * wz;

    l->offset_xy[0] = d00;
    l->offset_xy[1] = d01;
    l->offset_xy[2] = d10;
    l->offset_xy[3] = d11;
    l->offset_z = dz;
}

// A lattice evaluation from three separate axes.
[[gnu::always_inline]] inline void make_lattice(const Axis& x, const Axis& y, const Axis& z, uint32_t seed,
                                                Lattice* l) {
    using namespace noise_pair;
    fill_lattice(splat_lo(x.weight), splat_hi(x.weight), y.weight, z.weight, lo_lo(x.offset, y.offset),
                 lo_hi(x.offset, y.offset), hi_lo(x.offset, y.offset), hi_hi(x.offset, y.offset), z.offset, x.cell,
                 y.cell, z.cell, seed, l);
}

// A lattice evaluation whose x and y axes are the two lanes of one pair: (dx_i, dy_j) come straight from it.
[[gnu::always_inline]] inline void make_lattice(const AxisPair& xy, const Axis& z, uint32_t seed, Lattice* l) {
    using namespace noise_pair;
    fill_lattice(splat_lo(xy.near_weight), splat_lo(xy.far_weight), hi_hi(xy.near_weight, xy.far_weight), z.weight,
                 xy.near, lo_hi(xy.near, xy.far), lo_hi(xy.far, xy.near), xy.far, z.offset, xy.cell[0], xy.cell[1],
                 z.cell, seed, l);
}

// A lattice evaluation that gives the zero vector, for a cell size of 0: every contribution is 0 * g * 0.
inline void make_zero_lattice(Lattice* l) {
    for (Pair& w : l->weight) w = noise_pair::splat(0.0);
    for (Pair& d : l->offset_xy) d = noise_pair::splat(0.0);
    l->offset_z = noise_pair::splat(0.0);
    for (uint32_t& r : l->row) r = 0;
}

// Running sums of one lattice evaluation: x and y side by side, z in the low lane of its own pair.
struct CornerSum {
    FloatPair xy;
    FloatPair z;
};

// Adds the contributions w g_x dx, w g_y dy, w g_z dz of corners (i, j, 0) and (i, j, 1), each product taken left
// to right and each sum rounded to float, component by component and in corner order. The z terms of both corners
// are multiplied side by side, then added one after the other.
template <int IJ>
[[gnu::always_inline]] inline void add_corner_pair(const Lattice& l, CornerSum& s) {
    using namespace noise_pair;
    const auto* g = reinterpret_cast<const NoiseGradRow*>(reinterpret_cast<const char*>(noise_grad_by_slot.data()) +
                                                          l.row[IJ]);
    const Pair w = l.weight[IJ];
    const Pair d = l.offset_xy[IJ];
    const Pair z_terms = (w * load(&g[0].z, &g[1].z)) * l.offset_z;
    s.xy = narrow(widen(s.xy) + (splat_lo(w) * load(&g[0].x)) * d);
    s.z = narrow(add_lo(widen(s.z), z_terms));
    s.xy = narrow(widen(s.xy) + (splat_hi(w) * load(&g[1].x)) * d);
    s.z = narrow(add_lo(widen(s.z), splat_hi(z_terms)));
}

template <int IJ, int... n>
[[gnu::always_inline]] inline void add_corner_pair_to_all(const Lattice* l, CornerSum* s,
                                                          std::integer_sequence<int, n...>) {
    (add_corner_pair<IJ>(l[n], s[n]), ...);
}

// The corner sums of N lattice evaluations, corner by corner across all N, so that their 2N chains overlap.
template <int N>
[[gnu::always_inline]] inline void sum_corners(const Lattice* l, CornerSum* s) {
    using namespace noise_pair;
    for (int n = 0; n < N; ++n) s[n] = CornerSum{zero_floats(), zero_floats()};
    constexpr auto all = std::make_integer_sequence<int, N>();
    add_corner_pair_to_all<0>(l, s, all);
    add_corner_pair_to_all<1>(l, s, all);
    add_corner_pair_to_all<2>(l, s, all);
    add_corner_pair_to_all<3>(l, s, all);
}

// ---- Octave sums -------------------------------------------------------------------------------------------------

// Octave sum of one point: the weighted components (x and y side by side, z in the low lane of its own pair)
// and the amplitude sum.
struct OctaveSum {
    FloatPair xy = noise_pair::zero_floats();
    FloatPair z = noise_pair::zero_floats();
    float total = 0.0f;
};

// Hard-noise shaping: folds the octave like an absolute value of its scalar noise s = (x + y) + z, multiplying it
// by sign(s) (|s| + 2) (s = 0 counts as positive). The shaped components are stored as floats before they are
// weighted and summed.
[[gnu::always_inline]] inline CornerSum shape(const CornerSum& v) {
    using namespace noise_pair;
    const Pair xy = widen(v.xy);
    const double sum = (lo(xy) + hi(xy)) + lo(widen(v.z));
    const Pair factor = splat(sum >= 0.0 ? sum + 2.0 : sum - 2.0);
    return CornerSum{narrow(xy * factor), narrow(widen(v.z) * factor)};
}

// Adds the octave's vector v, weighted by its amplitude, to the sum; `total` is the amplitude sum after it.
[[gnu::always_inline]] inline void add_octave(OctaveSum* s, const CornerSum& v, float amplitude, float total) {
    using namespace noise_pair;
    const Pair a = splat(amplitude);
    s->xy = narrow(widen(s->xy) + a * widen(v.xy));
    s->z = narrow(add_lo(widen(s->z), a * widen(v.z)));
    s->total = total;
}

// The octaves beyond the fixed point of the amplitude repeat the last one exactly: adds amplitude * v to the sums
// and amplitude to the amplitude sum `count` more times. Each of the four sums evolves on its own, so each is
// replayed by replay_sum: a huge depth ends in bounded time with the bits the full loop would give, also where a
// sum near 0 would creep by one subnormal step per octave for millions of octaves.
void replay_octave(OctaveSum* s, float amplitude, const CornerSum& v, int64_t count) {
    using noise_pair::hi;
    using noise_pair::lo;
    const double a = amplitude;
    const float vx = lo(v.xy), vy = hi(v.xy), vz = lo(v.z);
    using noise_replay::replay_sum;
    const float x = replay_sum(lo(s->xy), a * vx, count);
    const float y = replay_sum(hi(s->xy), a * vy, count);
    const float z = replay_sum(lo(s->z), a * vz, count);
    const float total = replay_sum(s->total, a, count);
    s->xy = noise_pair::narrow(noise_pair::make(x, y));
    s->z = noise_pair::narrow(noise_pair::make(z, 0.0));
    s->total = total;
}

// Sums the corners of N lattice evaluations, then adds each to its point's octave sum. The evaluations are numbers
// index .. index + N - 1 of a chunk that starts at octave `first`, evaluation e being point e % kPoints of octave
// first + e / kPoints; index is a multiple of 4, so the point of each is known at compile time.
template <int N, int kPoints, bool kHard>
[[gnu::always_inline]] inline void sum_and_add(const Lattice* l, int index, int first, OctaveSum* sums) {
    CornerSum s[N];
    sum_corners<N>(l, s);

    // Add the octaves in order.
    for (int n = 0; n < N; ++n) {
        const int octave = first + (index + n) / kPoints;
        const int p = n % kPoints;
        const float amplitude = kAmplitudes.amplitude[octave];
        CornerSum v = s[n];
        if (kHard) v = shape(v);
        add_octave(&sums[p], v, amplitude, kAmplitudes.sum[octave]);
    }
}

// The same as a function of its own: the wrap evaluations call it rather than repeat its code in every caller.
template <int N, int kPoints, bool kHard>
[[gnu::noinline]] void sum_and_add_call(const Lattice* l, int index, int first, OctaveSum* sums) {
    sum_and_add<N, kPoints, kHard>(l, index, first, sums);
}

// A group of N evaluations: inline for a single point (the hot path, no wrap), called for the wrap evaluations.
template <int N, int kPoints, bool kHard>
[[gnu::always_inline]] inline void sum_and_add_group(const Lattice* l, int index, int first, OctaveSum* sums) {
    if constexpr (kPoints == 1) sum_and_add<N, kPoints, kHard>(l, index, first, sums);
    else sum_and_add_call<N, kPoints, kHard>(l, index, first, sums);
}

// Any number of lattice evaluations of a chunk, four at a time.
template <int kPoints, bool kHard>
[[gnu::always_inline]] inline void sum_and_add(const Lattice* l, int count, int first, OctaveSum* sums) {
    int index = 0;
    for (; count - index >= 4; index += 4) sum_and_add_group<4, kPoints, kHard>(l + index, index, first, sums);
    switch (count - index) {
        case 3: sum_and_add_group<3, kPoints, kHard>(l + index, index, first, sums); break;
        case 2: sum_and_add_group<2, kPoints, kHard>(l + index, index, first, sums); break;
        case 1: sum_and_add_group<1, kPoints, kHard>(l + index, index, first, sums); break;
        default: break;
    }
}

// Octaves set up and summed together (a depth below 8 takes one round).
constexpr int kChunk = 8;

// The points of one octave_sums call: the NX x NY points (x_i, y_j, z), as the coordinates plus 1 in double (the
// offset comes before the division on every axis).
template <int NX, int NY>
struct PointSet {
    Pair shifted_x;  // (x_0, x_1) + 1 (both lanes x_0 when NX is 1)
    Pair shifted_y;
    double shifted_z;
};

// Adds octaves first .. first + count - 1 (count <= kChunk) of every point of the set to sums[i + NX j]: sets up
// all their lattices, sums their corners side by side, then adds them in octave order.
template <int NX, int NY>
[[gnu::always_inline]] inline void add_octaves(const PointSet<NX, NY>& points, float size, int hard, int first,
                                               int count, uint32_t seed, OctaveSum* sums) {
    using namespace noise_pair;
    constexpr int kPoints = NX * NY;

    // The cell size of an octave: the first one's times the octave's amplitude, stored as a float.
    auto cell_size = [&](int octave) -> double {
        return static_cast<float>(static_cast<double>(size) * kAmplitudes.amplitude[octave]);
    };

    // The axes, two at a time, and the lattices of every octave. A coordinate with two values (a wrap) takes both
    // in one pair; x and y share one when neither wraps; a lone x or y value shares one with z; z pairs two octaves
    // otherwise.
    Lattice lattices[kChunk * kPoints];
    for (int k = 0; k < count; k += 2) {
        // Octaves k and k + 1 (the last one twice when count is odd).
        const double cells[2] = {cell_size(first + k), cell_size(first + std::min(k + 1, count - 1))};
        if constexpr (NX == NY) {
            // z of octaves k and k + 1 in one pair.
            const AxisPair zz = make_axes(splat(points.shifted_z), make(cells[0], cells[1]));
            const Axis z[2] = {lane<0>(zz), lane<1>(zz)};
            for (int h = 0; h < 2 && k + h < count; ++h) {
                const Pair cell = splat(cells[h]);
                Lattice* l = &lattices[(k + h) * kPoints];
                if constexpr (NX == 1) {
                    make_lattice(make_axes(lo_lo(points.shifted_x, points.shifted_y), cell), z[h], seed, l);
                } else {
                    const AxisPair x = make_axes(points.shifted_x, cell), y = make_axes(points.shifted_y, cell);
                    make_lattice(lane<0>(x), lane<0>(y), z[h], seed, &l[0]);
                    make_lattice(lane<1>(x), lane<0>(y), z[h], seed, &l[1]);
                    make_lattice(lane<0>(x), lane<1>(y), z[h], seed, &l[2]);
                    make_lattice(lane<1>(x), lane<1>(y), z[h], seed, &l[3]);
                }
            }
        } else {
            for (int h = 0; h < 2 && k + h < count; ++h) {
                const Pair cell = splat(cells[h]);
                Lattice* l = &lattices[(k + h) * kPoints];
                if constexpr (NX == 2) {
                    const AxisPair x = make_axes(points.shifted_x, cell);
                    const AxisPair yz = make_axes(make(lo(points.shifted_y), points.shifted_z), cell);
                    make_lattice(lane<0>(x), lane<0>(yz), lane<1>(yz), seed, &l[0]);
                    make_lattice(lane<1>(x), lane<0>(yz), lane<1>(yz), seed, &l[1]);
                } else {
                    const AxisPair y = make_axes(points.shifted_y, cell);
                    const AxisPair xz = make_axes(make(lo(points.shifted_x), points.shifted_z), cell);
                    make_lattice(lane<0>(xz), lane<0>(y), lane<1>(xz), seed, &l[0]);
                    make_lattice(lane<0>(xz), lane<1>(y), lane<1>(xz), seed, &l[1]);
                }
            }
        }
    }
    // An octave whose cell size is 0 gives the zero vector (the test comes before any division). The cell sizes
    // shrink from octave to octave, so only the chunk's last one can be the first to be 0.
    if (cell_size(first + count - 1) == 0.0) {
        for (int k = 0; k < count; ++k)
            if (cell_size(first + k) == 0.0)
                for (int p = 0; p < kPoints; ++p) make_zero_lattice(&lattices[k * kPoints + p]);
    }

    if (hard) sum_and_add<kPoints, true>(lattices, count * kPoints, first, sums);
    else sum_and_add<kPoints, false>(lattices, count * kPoints, first, sums);
}

// Adds the octave at the fixed point of the amplitude to every point's sum, then replays it `repeats` more times:
// one lattice at a time, as this only runs for depths far beyond any a host passes.
template <int NX, int NY>
[[gnu::noinline]] void add_fixed_point_octave(const PointSet<NX, NY>& points, float size, int hard, int64_t repeats,
                                              uint32_t seed, OctaveSum* sums) {
    using namespace noise_pair;
    const float amplitude = kAmplitudes.amplitude[kLastOctave];
    const float cell = static_cast<float>(static_cast<double>(size) * amplitude);
    for (int j = 0; j < NY; ++j) {
        for (int i = 0; i < NX; ++i) {
            CornerSum v{zero_floats(), zero_floats()};
            if (cell != 0.0f) {
                const Pair c = splat(cell);
                const Pair xy = make(i == 0 ? lo(points.shifted_x) : hi(points.shifted_x),
                                     j == 0 ? lo(points.shifted_y) : hi(points.shifted_y));
                Lattice l;
                make_lattice(make_axes(xy, c), lane<0>(make_axes(splat(points.shifted_z), c)), seed, &l);
                sum_corners<1>(&l, &v);
            }
            if (hard) v = shape(v);
            OctaveSum* s = &sums[i + NX * j];
            add_octave(s, v, amplitude, kAmplitudes.sum[kLastOctave]);
            replay_octave(s, amplitude, v, repeats);
        }
    }
}

// The octave sums (noise_octaves) of the NX x NY points (x_i, y_j, z), written to out[i + NX j] (x1 and y1 are
// only read when NX or NY is 2). The wrap evaluations of noise_tiled are such a set: each x and y value is scaled
// and floored once per octave for the points that share it.
template <int NX, int NY>
void octave_sums(float size, int hard, float x0, float x1, float y0, float y1, float z, int depth, int seed,
                 Float3* out) {
    using namespace noise_pair;
    constexpr int kPoints = NX * NY;
    if (depth < 0 || size == 0.0f) {
        // No octave is summed; 0 / 0 has no meaning, so the result stays the zero vector. A size of 0 turns the
        // noise off: every octave's cell size is 0 and gives the zero vector, which neither the shaping nor the
        // weighted sum nor the division by the amplitude sum changes.
        for (int p = 0; p < kPoints; ++p) out[p] = Float3{0.0f, 0.0f, 0.0f};
        return;
    }

    const PointSet<NX, NY> points{make(x0 + 1.0, x1 + 1.0), make(y0 + 1.0, y1 + 1.0), z + 1.0};
    const auto useed = static_cast<uint32_t>(seed);
    OctaveSum sums[kPoints];
    if (depth < kChunk) {
        add_octaves<NX, NY>(points, size, hard, 0, depth + 1, useed, sums);
    } else {
        // Far beyond any depth a host passes: the octaves below the fixed point of the amplitude a chunk at a time,
        // then the fixed-point octave, which every further octave repeats.
        const int last = std::min(depth, kLastOctave - 1);
        for (int first = 0; first <= last; first += kChunk)
            add_octaves<NX, NY>(points, size, hard, first, std::min(kChunk, last - first + 1), useed, sums);
        if (depth >= kLastOctave) add_fixed_point_octave(points, size, hard, depth - kLastOctave, useed, sums);
    }

    // Divide by the amplitude sum.
    for (int p = 0; p < kPoints; ++p) {
        const Pair total = splat(sums[p].total);
        const FloatPair xy = narrow(widen(sums[p].xy) / total), zz = narrow(widen(sums[p].z) / total);
        out[p] = Float3{lo(xy), hi(xy), lo(zz)};
    }
}

// ---- Wrap-around -------------------------------------------------------------------------------------------------

// floor(h) for a double: through a 64-bit truncation within +-2^52, beyond which every double is whole (and NaN and
// the infinities are their own floor).
inline double floor_double(double h) {
    if (!(std::fabs(h) < 0x1p52)) return h;
    const double t = static_cast<double>(static_cast<int64_t>(h));
    return t > h ? t - 1.0 : t;
}

// The remapped coordinate of the wrap-around: 2 (h - floor h) - 1 with h = (v + 1) / 2, in [-1, 1).
inline float wrap_coordinate(float v) {
    const double h = (static_cast<double>(v) + 1.0) * 0.5;
    return static_cast<float>(2.0 * (h - floor_double(h)) - 1.0);
}

// Smoothstep blend weight t^2 (3 - 2t).
inline double smoothstep(double t) { return t * t * (3.0 - 2.0 * t); }

// sa * a + sb * b, component by component, each stored as a float.
inline Float3 blend(double sa, const Float3& a, double sb, const Float3& b) {
    return Float3{static_cast<float>(sa * a.x + sb * b.x), static_cast<float>(sa * a.y + sb * b.y),
                  static_cast<float>(sa * a.z + sb * b.z)};
}

}  // namespace

namespace noise_call {

void lattice(float size, int seed, float x, float y, float z, Float3* out) {
    *out = Float3{0.0f, 0.0f, 0.0f};
    if (size == 0.0f) return;
    const Pair cell_size = noise_pair::splat(size);
    const AxisPair xy = make_axes(noise_pair::make(x + 1.0, y + 1.0), cell_size);
    const AxisPair z1 = make_axes(noise_pair::make(z + 1.0, 1.0), cell_size);
    Lattice l;
    make_lattice(xy, lane<0>(z1), static_cast<uint32_t>(seed), &l);
    CornerSum s;
    sum_corners<1>(&l, &s);
    *out = Float3{noise_pair::lo(s.xy), noise_pair::hi(s.xy), noise_pair::lo(s.z)};
}

void octaves(float size, int hard, int depth, int seed, float x, float y, float z, Float3* out) {
    octave_sums<1, 1>(size, hard, x, x, y, y, z, depth, seed, out);
}

void tiled(float size, int hard, int depth, int wrap_x, int wrap_y, int seed, float x, float y, float z, Float3* out) {
    if (!wrap_x && !wrap_y) {
        octave_sums<1, 1>(size, hard, x, x, y, y, z, depth, seed, out);
        return;
    }

    // With a wrap on, the evaluation one period to the left (below) is blended in, so that the result at x' -> 1
    // meets the one at x' = -1.
    const float xw = wrap_x ? wrap_coordinate(x) : x;
    const float yw = wrap_y ? wrap_coordinate(y) : y;
    const float xl = static_cast<float>(xw - 2.0), yl = static_cast<float>(yw - 2.0);

    // The evaluations at (x', y'), (x' - 2, y'), (x', y' - 2), (x' - 2, y' - 2), as many as the wraps ask for.
    Float3 r[4];
    if (wrap_x && wrap_y) octave_sums<2, 2>(size, hard, xw, xl, yw, yl, z, depth, seed, r);
    else if (wrap_x) octave_sums<2, 1>(size, hard, xw, xl, yw, yw, z, depth, seed, r);
    else octave_sums<1, 2>(size, hard, xw, xw, yw, yl, z, depth, seed, r);

    *out = r[0];
    const Float3& below = wrap_x ? r[2] : r[1];  // (x', y' - 2), when wrap_y is on
    if (wrap_x) {
        const double sx0 = smoothstep((1.0 - xw) / 2.0), sx1 = smoothstep((1.0 + xw) / 2.0);
        *out = blend(sx0, r[0], sx1, r[1]);
        if (wrap_y) r[2] = blend(sx0, r[2], sx1, r[3]);
    }
    if (wrap_y) {
        const double sy0 = smoothstep((1.0 - yw) / 2.0), sy1 = smoothstep((1.0 + yw) / 2.0);
        *out = blend(sy0, *out, sy1, below);
    }
}

}  // namespace noise_call

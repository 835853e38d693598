// The octave amplitudes of the noise, made at compile time: the same for every call and every kernel form.
#pragma once

// Octave factor: each octave's cells and amplitude are 0.61 times the previous one's (not 0.618, not 0.5).
inline constexpr double kNoiseOctaveFactor = 0.61;

// The octave whose amplitude is the fixed point of a -> float(a * 0.61): the smallest subnormal, reached after a
// couple of hundred octaves. Every octave beyond it repeats it exactly.
constexpr int noise_fixed_point_octave() {
    float a = 1.0f;
    for (int k = 0;; ++k) {
        const float next = static_cast<float>(a * kNoiseOctaveFactor);
        if (next == a) return k;
        a = next;
    }
}
inline constexpr int kNoiseLastOctave = noise_fixed_point_octave();

// Amplitude a_k of octave k (also its cell-size factor) and the amplitude sum after it, as the octave loop computes
// them in floats: a_0 = 1, a_k+1 = float(a_k * 0.61), T_k = float(T_k-1 + a_k).
struct NoiseAmplitudes {
    float amplitude[kNoiseLastOctave + 1];
    float sum[kNoiseLastOctave + 1];
};
constexpr NoiseAmplitudes make_noise_amplitudes() {
    NoiseAmplitudes t{};
    float a = 1.0f, sum = 0.0f;
    for (int k = 0; k <= kNoiseLastOctave; ++k) {
        sum = static_cast<float>(static_cast<double>(sum) + a);
        t.amplitude[k] = a;
        t.sum[k] = sum;
        a = static_cast<float>(a * kNoiseOctaveFactor);
    }
    return t;
}
inline constexpr NoiseAmplitudes noise_amplitudes = make_noise_amplitudes();

// The last step of a call divides each float component v by the amplitude sum T: float(v / T), in double. For the
// depths below kNoiseReciprocalDepths, float(v * (1 / T)) with the double reciprocal gives the same bits for every
// float v, NaN, infinities, zeros and subnormals included (checked on all 2^32 floats for each of these depths by
// noise/tools/reciprocal_check.cpp; NoiseOctaves.ReciprocalOfTheAmplitudeSumGivesTheQuotientsBits repeats it on a
// sample), and a multiplication takes a few cycles where the division takes over ten on the path a call waits for.
inline constexpr int kNoiseReciprocalDepths = 8;
struct NoiseReciprocals {
    double of_sum[kNoiseReciprocalDepths];
};
constexpr NoiseReciprocals make_noise_reciprocals() {
    NoiseReciprocals r{};
    for (int k = 0; k < kNoiseReciprocalDepths; ++k) r.of_sum[k] = 1.0 / static_cast<double>(noise_amplitudes.sum[k]);
    return r;
}
inline constexpr NoiseReciprocals noise_reciprocals = make_noise_reciprocals();

// The same for the first step: an octave scales the shifted coordinate s = float(v) + 1 (in double) by its cell
// size C, float(s / C). At "Noise Size" 1 the cell sizes of the first kNoiseReciprocalDepths octaves are their
// amplitudes, and for every float v with |s| < kNoiseUnitCellBound, float(s * (1 / C)) gives the same bits (checked
// on all 2^32 floats by noise/tools/reciprocal_check.cpp; beyond the bound it fails, e.g. octave 2 at
// v = -0x1.4b127ep+46).
inline constexpr double kNoiseUnitCellBound = 0x1p24;
struct NoiseUnitCellReciprocals {
    double of_cell[kNoiseReciprocalDepths];
};
constexpr NoiseUnitCellReciprocals make_noise_unit_cell_reciprocals() {
    NoiseUnitCellReciprocals r{};
    for (int k = 0; k < kNoiseReciprocalDepths; ++k)
        r.of_cell[k] = 1.0 / static_cast<double>(static_cast<float>(1.0 * noise_amplitudes.amplitude[k]));
    return r;
}
inline constexpr NoiseUnitCellReciprocals noise_unit_cell_reciprocals = make_noise_unit_cell_reciprocals();
static_assert(noise_amplitudes.amplitude[1] == 0.61f && noise_amplitudes.sum[1] == 1.61f);

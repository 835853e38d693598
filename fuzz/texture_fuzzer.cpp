// libFuzzer target for one texture plug-in. The same source is linked into every <name>_fuzzer executable with
// that plug-in's texture library, the frame's exports and its sample driver, so plugin_tex_doit and plugin_getinfo
// below are the plug-in's own. Everything is built with AddressSanitizer and UndefinedBehaviorSanitizer
// (float-cast-overflow included), so any out-of-bounds access or undefined operation aborts the run.
//
// Input layout, every field in the machine's byte order; a short input leaves the fields it does not reach at
// their defaults (both vectors present, sub-type 0, the point (0, 0, 0), every slot at its ParamSpec default):
//
//   byte  0       flags: bit 0 clear = dxt present, bit 1 clear = dyt present
//   bytes 1-4     sub-type index, int32
//   bytes 5-16    point, three floats
//   bytes 17-28   dxt, three floats
//   bytes 29-40   dyt, three floats
//   bytes 41-     ParamBlock slots in slot order, 4 raw bytes each (any integer, any float bit pattern)
//
// After every call the target checks what a host relies on: return code 0 or 2 (2 exactly when "Analytic BumpMp"
// is non-zero), ResultBlock slots 1 to 4 still 0, slots 5 to 7 unchanged when the switch is 0, the ParamBlock and
// the vectors unwritten, and the same bits again from a second call with the same input and the same rand() seed.
//
// Bounded work: the cost of a call is by design proportional to the "OSA" count, so this harness (and only this
// harness) lowers an "OSA" above kOsaCap to kOsaCap before the call. Counts below 1 pass unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "frame/frame.h"

namespace {

constexpr int32_t kOsaCap = 16;

constexpr std::size_t kFlagsOffset = 0;
constexpr std::size_t kSubtypeOffset = 1;
constexpr std::size_t kPointOffset = 5;
constexpr std::size_t kDxtOffset = 17;
constexpr std::size_t kDytOffset = 29;
constexpr std::size_t kParamsOffset = 41;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "texture_fuzzer: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// The plug-in's descriptor, and the slot of its "OSA" parameter (-1 when it has none).
struct Plugin {
    PluginDescriptor info{};
    int osa_slot = -1;

    Plugin() {
        plugin_getinfo(&info);
        check(info.param_count > frame::kSlotAnalyticBump && info.param_table != nullptr && info.result_block != nullptr,
              "plugin_getinfo gave no CommonParams or no ResultBlock");
        for (int i = 0; i < info.param_count; ++i)
            if (std::strcmp(info.param_table[i].param_name, "OSA") == 0) osa_slot = i;
    }
};

const Plugin& plugin() {
    static const Plugin p;
    return p;
}

// Copies up to `size` bytes at `offset` of the input into `out`; bytes beyond the input leave `out` as it was.
void read_field(const uint8_t* data, std::size_t size, std::size_t offset, void* out, std::size_t width) {
    if (offset >= size) return;
    std::memcpy(out, data + offset, size - offset < width ? size - offset : width);
}

ParamSlot default_slot(const ParamSpec& spec) {
    ParamSlot s;
    if (PARAM_STORAGE(spec.type_code) == PARAM_STORAGE_INT)
        s.i = static_cast<int32_t>(spec.default_value);
    else
        s.f = spec.default_value;
    return s;
}

struct Results {
    float slots[RESULT_BLOCK_SLOTS];
};

Results snapshot(const float* block) {
    Results r;
    std::memcpy(r.slots, block, sizeof r.slots);
    return r;
}

bool same_bits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Plugin& p = plugin();
    const int count = p.info.param_count;
    float* const block = p.info.result_block;

    uint8_t flags = 0;
    int32_t subtype = 0;
    read_field(data, size, kFlagsOffset, &flags, sizeof flags);
    read_field(data, size, kSubtypeOffset, &subtype, sizeof subtype);

    // Each record in its own heap block of exactly its size, so that a read past its end is reported.
    auto params = std::make_unique<ParamSlot[]>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        params[i] = default_slot(p.info.param_table[i]);
        read_field(data, size, kParamsOffset + 4 * static_cast<std::size_t>(i), &params[i], sizeof(ParamSlot));
    }
    if (p.osa_slot >= 0 && params[p.osa_slot].i > kOsaCap) params[p.osa_slot].i = kOsaCap;

    auto point = std::make_unique<Float3>(Float3{0.0f, 0.0f, 0.0f});
    auto dxt = std::make_unique<Float3>(Float3{0.0f, 0.0f, 0.0f});
    auto dyt = std::make_unique<Float3>(Float3{0.0f, 0.0f, 0.0f});
    read_field(data, size, kPointOffset, point.get(), sizeof(Float3));
    read_field(data, size, kDxtOffset, dxt.get(), sizeof(Float3));
    read_field(data, size, kDytOffset, dyt.get(), sizeof(Float3));
    Float3* const dxt_arg = (flags & 1u) ? nullptr : dxt.get();
    Float3* const dyt_arg = (flags & 2u) ? nullptr : dyt.get();

    // Copies of everything the plug-in may read but must not write.
    const auto params_before = std::make_unique<ParamSlot[]>(static_cast<std::size_t>(count));
    std::memcpy(params_before.get(), params.get(), sizeof(ParamSlot) * static_cast<std::size_t>(count));
    const Float3 vectors_before[3] = {*point, *dxt, *dyt};

    const bool bump = params[frame::kSlotAnalyticBump].i != 0;
    const int expected_code = bump ? TEX_DOIT_VALUE_AND_NORMAL : TEX_DOIT_VALUE;

    // Two calls with the same input and the same jitter draws.
    Results after[2];
    for (Results& r : after) {
        const Results before = snapshot(block);
        std::srand(1);
        const int code = plugin_tex_doit(subtype, params.get(), point.get(), dxt_arg, dyt_arg);
        r = snapshot(block);

        check(code == TEX_DOIT_VALUE || code == TEX_DOIT_VALUE_AND_NORMAL, "return code other than 0 or 2");
        check(code == expected_code, "return code does not follow the Analytic BumpMp switch");
        const float zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        check(same_bits(&r.slots[RESULT_SLOT_RESERVED_BEGIN], zeros, sizeof zeros), "ResultBlock slots 1 to 4 written");
        if (!bump)
            check(same_bits(&r.slots[RESULT_SLOT_NORMAL_X], &before.slots[RESULT_SLOT_NORMAL_X], 3 * sizeof(float)),
                  "slots 5 to 7 written with the switch off");
        check(same_bits(params.get(), params_before.get(), sizeof(ParamSlot) * static_cast<std::size_t>(count)),
              "ParamBlock written");
        const Float3 vectors_after[3] = {*point, *dxt, *dyt};
        check(same_bits(vectors_after, vectors_before, sizeof vectors_before), "point or offset vector written");
    }
    check(same_bits(&after[0].slots[RESULT_SLOT_VALUE], &after[1].slots[RESULT_SLOT_VALUE], sizeof(float)),
          "value differs between equal calls");
    if (bump)
        check(same_bits(&after[0].slots[RESULT_SLOT_NORMAL_X], &after[1].slots[RESULT_SLOT_NORMAL_X], 3 * sizeof(float)),
              "normal differs between equal calls");
    return 0;
}

// A texture's ParamBlock made from the texture's own ParamSpec table, for the tests that call its pattern and
// evaluation step directly: every slot starts at the table's default (converted as the host converts it) and a test
// sets only the parameters it changes, by their names as the table spells them:
//
//     const testsupport::ParamBlock edge = testsupport::params_of(texture_description)
//                                              .set("Space width", 0.25f).set("Bevel width", 0.125f);
//     brick_pattern(0, edge.data(), x, y, 0.0f, &normal);
//
// So a change of a default or of the slot order reaches every test at once, rather than leaving copies of the
// block behind. A name the table lacks, or a value of the other storage type (an int for a float slot, a float
// for an integer or switch slot), throws ParamBlockError naming the parameter: a test fails at the line that
// asked, not with a quietly different block. Reading a value back checks the name and type the same way.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frame/plugin_api.h"
#include "host/plugin/plugin_host.h"
#include "noise/noise.h"

struct TextureDescription;  // frame/frame.h

namespace testsupport {

// A parameter a table lacks, or a value of the wrong type for its slot.
class ParamBlockError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

class ParamBlock {
  public:
    // Every slot at the default of its table entry. `owner` names the table in messages ("MasonTex").
    ParamBlock(std::span<const ParamSpec> table, std::string owner);

    // A copy with parameter `name` set to `value`: a float for a float slot, an int32_t for an integer or switch
    // slot. Throws ParamBlockError for an unknown name, a blank entry or the other type.
    template <class T>
        requires std::same_as<T, float> || std::same_as<T, int32_t>
    [[nodiscard]] ParamBlock set(std::string_view name, T value) const {
        ParamBlock changed = *this;
        ParamSlot& slot = changed.values_[changed.slot_of(name, std::same_as<T, float>)];
        if constexpr (std::same_as<T, float>)
            slot.f = value;
        else
            slot.i = value;
        return changed;
    }

    // The value of a float parameter, or of an integer or switch parameter; the same checks as set().
    float float_value(std::string_view name) const;
    int32_t int_value(std::string_view name) const;
    bool has(std::string_view name) const { return info_.find_param(name) != nullptr; }

    // The block as the plug-in's entry and texhost::Plugin::evaluate take it.
    const texhost::ParamValues& values() const { return values_; }
    operator const texhost::ParamValues&() const { return values_; }
    const ParamSlot* data() const { return values_.data(); }
    std::size_t size() const { return values_.size(); }

  private:
    // The slot of `name`, checked to hold a float (`as_float`) or an integer. Throws ParamBlockError.
    std::size_t slot_of(std::string_view name, bool as_float) const;

    texhost::PluginInfo info_;
    texhost::ParamValues values_;
};

// The block of the texture whose description data a test links (its `texture_description`), at the defaults.
ParamBlock params_of(const TextureDescription& texture);

// The noise settings a block gives the texture's noise: "Noise Size", "Hard Noise", "Noise Depth", "Wrap X",
// "Wrap Y", and "Seed" when the table has one (else seed 0), read by name.
NoiseSettings noise_settings_of(const ParamBlock& params);

}  // namespace testsupport

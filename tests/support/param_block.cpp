// ParamBlock (tests/support/param_block.h): a texture's table read as the host reads it, its defaults as the host
// makes them, and every change checked against the table.
#include "tests/support/param_block.h"

#include <cstring>
#include <utility>

#include "frame/frame.h"

namespace testsupport {

namespace {

// The text of a zero-filled fixed-size field (the whole field when it has no terminator).
std::string field_text(const char* field, std::size_t size) { return std::string(field, ::strnlen(field, size)); }

}  // namespace

// Builds a PluginInfo from the raw table, one ParamInfo per entry in table order. It then asks the
// host library for the default block, so the values match what a loaded plug-in would receive.
ParamBlock::ParamBlock(std::span<const ParamSpec> table, std::string owner) {
    info_.display_name = std::move(owner);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ParamSpec& spec = table[i];
        texhost::ParamInfo p;
        // The slot is the entry's index, so blank entries still take a slot and later slots keep
        // the table's numbering.
        p.slot = static_cast<int>(i);
        p.type_code = spec.type_code;
        const auto kind = texhost::param_kind(spec.type_code);
        p.name = field_text(spec.param_name, PARAM_NAME_SIZE);
        // Checked after the name is read, so the message can name the offending entry.
        if (!kind)
            throw ParamBlockError(info_.display_name + "'s parameter \"" + p.name + "\" has an unknown type code");
        p.kind = *kind;
        // Kept as the float the table holds; texhost::default_params converts it according to the
        // kind.
        p.default_value = spec.default_value;
        p.min_value = spec.min_value;
        p.max_value = spec.max_value;
        p.tip = field_text(spec.tip, PARAM_TIP_SIZE);
        info_.params.push_back(std::move(p));
    }
    // The defaults exactly as the host gives them to a plug-in it loaded.
    values_ = texhost::default_params(info_);
}

// Checks run in a fixed order, each with its own message: an unknown name first, then a blank
// entry, then a storage mismatch. Only a fully matching parameter yields its slot.
std::size_t ParamBlock::slot_of(std::string_view name, bool as_float) const {
    const texhost::ParamInfo* p = info_.find_param(name);
    if (p == nullptr)
        throw ParamBlockError(info_.display_name + " has no parameter \"" + std::string(name) + "\"");
    const char* given = as_float ? "a float" : "an int32_t";
    if (p->kind == texhost::ParamKind::Blank)
        throw ParamBlockError(info_.display_name + "'s \"" + p->name + "\" is a blank entry, never read: not " + given);
    // Only the Float kind counts as a float slot. Every other remaining kind, integers and
    // switches among them, is read and written as int32_t.
    const bool float_slot = p->kind == texhost::ParamKind::Float;
    if (float_slot != as_float)
        throw ParamBlockError(info_.display_name + "'s \"" + p->name + "\" is " +
                              std::string(texhost::to_string(p->kind)) + " (" +
                              (float_slot ? "a float" : "an int32_t") + " slot), not " + given);
    return static_cast<std::size_t>(p->slot);
}

float ParamBlock::float_value(std::string_view name) const { return values_[slot_of(name, true)].f; }

int32_t ParamBlock::int_value(std::string_view name) const { return values_[slot_of(name, false)].i; }

// The description's count sizes the span, and its zero-filled display name becomes the owner used
// in error messages.
ParamBlock params_of(const TextureDescription& texture) {
    return ParamBlock(std::span<const ParamSpec>(texture.param_table, static_cast<std::size_t>(texture.param_count)),
                      field_text(texture.display_name, PLUGIN_NAME_SIZE));
}

// Every name except "Seed" must exist with the right type, or ParamBlockError is thrown. A table
// without "Seed" gives seed 0.
NoiseSettings noise_settings_of(const ParamBlock& params) {
    return NoiseSettings{.size = params.float_value("Noise Size"),
                         .hard = params.int_value("Hard Noise"),
                         .depth = params.int_value("Noise Depth"),
                         .wrap_x = params.int_value("Wrap X"),
                         .wrap_y = params.int_value("Wrap Y"),
                         .seed = params.has("Seed") ? params.int_value("Seed") : 0};
}

}  // namespace testsupport

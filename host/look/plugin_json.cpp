/*
 * Builds the JSON description of a plug-in. Each parameter entry combines the descriptor's fields,
 * the value its slot holds in the default block, and its description from docs. The same parameter
 * list is then passed through bump_slot, osa_slot and is_diagram_param to fill bump_slot, osa_slot
 * and diagram_slots, so clients find these slots without looking them up by name.
 */
#include "host/look/plugin_json.h"

#include "host/look/bit_diagram.h"

#include <cstdio>
#include <optional>

namespace texhost {

namespace {

std::string hex_code(uint32_t code) {
    char buf[16];
    // Upper-case hex, zero-padded to at least four digits: 0x0A60 prints as "0x0A60". The 16-byte
    // buffer holds any 32-bit code.
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(code));
    return buf;
}

}  // namespace

Json plugin_json(const std::filesystem::path& file, const PluginInfo& info, const ParamValues& defaults,
                 const ParamDocs& docs) {
    Json params = Json::array();
    for (const ParamInfo& p : info.params) {
        // at() throws std::out_of_range when a slot lies beyond the default block, instead of
        // reading past it.
        const ParamSlot d = defaults.at(static_cast<std::size_t>(p.slot));
        // Integer and switch slots are written as their integer member; float slots go through
        // json_number.
        const bool whole = p.kind == ParamKind::Integer || p.kind == ParamKind::Switch;
        const auto doc = docs.find(p.name);
        // A parameter the docs do not name gets an empty description.
        const std::string description = doc == docs.end() ? std::string() : doc->second;
        params.push_back({{"slot", p.slot},
                          {"type_code", p.type_code},
                          {"type_code_hex", hex_code(p.type_code)},
                          {"kind", std::string(to_string(p.kind))},
                          {"name", p.name},
                          {"default", json_number(p.default_value)},
                          {"min", json_number(p.min_value)},
                          {"max", json_number(p.max_value)},
                          {"default_slot_value", whole ? Json(d.i) : json_number(d.f)},
                          {"tip", p.tip},
                          {"description", description}});
    }
    // The slots a client treats apart, so that it never looks them up by name (null when there is none).
    const std::optional<int> bump = bump_slot(info), osa = osa_slot(info);
    // Integer slots that are a 3 x 3 diagram of bits (bit_diagram.h): drawn and edited as a grid.
    Json diagrams = Json::array();
    for (const ParamInfo& p : info.params)
        if (is_diagram_param(p)) diagrams.push_back(p.slot);
    return Json{{"file", file.string()},
                {"display_name", info.display_name},
                {"subtypes", info.subtypes},
                {"params", std::move(params)},
                {"bump_slot", bump ? Json(*bump) : Json(nullptr)},
                {"osa_slot", osa ? Json(*osa) : Json(nullptr)},
                {"diagram_slots", std::move(diagrams)}};
}

}  // namespace texhost

// A plug-in described as JSON: the one text `texhost info --json` prints and the live preview's /api/plugins lists.
#pragma once

#include <filesystem>

#include "host/base/json.h"
#include "host/look/presets.h"
#include "host/plugin/plugin_host.h"

namespace texhost {

// A plug-in's file and descriptor: file, display_name, subtypes, and params (slot, type_code, type_code_hex, kind,
// name, default, min, max, default_slot_value, tip, description), bump_slot and osa_slot (bump_slot() and
// osa_slot(), null when there is none) and diagram_slots (the slots that are a 3 x 3 diagram, bit_diagram.h), with
// `defaults` the block the host passes by default and `docs` the descriptions of its shipped file ("" for a
// parameter it does not describe).
Json plugin_json(const std::filesystem::path& file, const PluginInfo& info, const ParamValues& defaults,
                 const ParamDocs& docs = {});

}  // namespace texhost

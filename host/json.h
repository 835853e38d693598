// texhost's JSON, through nlohmann/json: one encoder for `texhost info --json` and the live preview server, so that
// the same descriptor gives the same text in both.
//
// Text is UTF-8. A plug-in's fixed-size name fields may hold any bytes: a byte that is not part of valid UTF-8 is
// written as U+FFFD (the replacement character), control characters as JSON escapes. Floats are written as the
// shortest decimal that reads back as the same float (whole numbers without a fraction); JSON has no NaN or
// infinity, so those are written as null.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/plugin_host.h"

namespace texhost {

// Objects keep their keys in the order they were added.
using Json = nlohmann::ordered_json;

// The document as text: indented by two, one line feed at the end; invalid UTF-8 as U+FFFD.
std::string json_text(const Json& document);

// A float (see the top of this file).
Json json_number(float v);

// A plug-in's file and descriptor: file, display_name, subtypes, and params (slot, type_code, type_code_hex, kind,
// name, default, min, max, default_slot_value, tip), with `defaults` the block the host passes by default.
Json plugin_json(const std::filesystem::path& file, const PluginInfo& info, const ParamValues& defaults);

// {"error": message}, the body of every refused request.
Json json_error(std::string_view message);

}  // namespace texhost

// texhost's JSON, through nlohmann/json: one encoder for `texhost info --json` and the live preview server, so that
// the same descriptor gives the same text in both.
//
// Text is UTF-8. A plug-in's fixed-size name fields may hold any bytes: a byte that is not part of valid UTF-8 is
// written as U+FFFD (the replacement character), control characters as JSON escapes. Floats are written as the
// shortest decimal that reads back as the same float (whole numbers without a fraction); JSON has no NaN or
// infinity, so those are written as null.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>


namespace texhost {

// Objects keep their keys in the order they were added.
using Json = nlohmann::ordered_json;

// The document as text: indented by two, one line feed at the end; invalid UTF-8 as U+FFFD.
std::string json_text(const Json& document);

// A float (see the top of this file).
Json json_number(float v);

// {"error": message}, the body of every refused request.
Json json_error(std::string_view message);

}  // namespace texhost

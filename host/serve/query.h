// The live preview server's render query, read and checked without any HTTP: GET /api/render?plugin=NAME&... is
// turned into a RenderQuery, or refused with a RequestError that says why (see server.h for the parameters).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin/plugin_host.h"
#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/render/renderer.h"

namespace texhost::serve {

// A request the server refuses, with the HTTP status and a message for the page.
struct RequestError : std::runtime_error {
    int status;
    RequestError(int status_code, const std::string& message) : std::runtime_error(message), status(status_code) {}
};

// Status 400.
RequestError bad_request(const std::string& message);

// Longest value (a sub-type, a parameter's text, a number) a query may give; longer ones are refused, not cut.
inline constexpr std::size_t kMaxQueryValue = 64;
// Longest ramp text (some thirty stops) and region.
inline constexpr std::size_t kMaxQueryRamp = 1024;
inline constexpr std::size_t kMaxQueryRegion = 4 * kMaxQueryValue;

// What the query reader knows of each plug-in it may choose.
struct QueryPlugin {
    std::string name;  // the file name without ".so": how a query names it
    // The descriptor served, never changed once served: a query is checked against it, and the render it asks for
    // runs with a plug-in whose descriptor is the same in every field (host/serve/plugins.h).
    std::shared_ptr<const PluginInfo> info;
    ParamValues defaults;
    std::vector<Look> presets;  // the plug-in's shipped presets (host/look/presets.h)
};

// The server's bounds on a query.
struct QueryLimits {
    int max_size = 1024;     // largest image side
    int max_osa = 16;        // largest "OSA"
    int default_size = 256;  // the side when the query gives no size
};

// Which image of a render: the value (a layered look's: its base colour), the normal map, or one channel of the
// look's material (host/material/material.h).
enum class ImageKind { Value, Normal, Colour, Height, Roughness };
enum class ResponseFormat { Png, Exr };

// A checked render query: which plug-in, its render setting (host/look/setting.h: every key of the setting's key
// table that a query may give), and which image of it in which format.
struct RenderQuery {
    std::size_t plugin = 0;  // index into the plug-ins the query was read against
    RenderSetting setting;
    std::vector<int> out_of_range;  // slots whose value lies outside the declared minimum and maximum, ascending
    ImageKind kind = ImageKind::Value;
    ResponseFormat format = ResponseFormat::Png;
    bool download = false;
};

// The query's (key, value) pairs in the order given, already URL-decoded.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Reads a render query. Throws RequestError (400) for anything the server does not take: a key given twice, an
// unknown key or plug-in, a value its parameter cannot hold, a size or an "OSA" beyond the limits.
RenderQuery parse_render_query(const QueryParams& query, std::span<const QueryPlugin> plugins,
                               const QueryLimits& limits);

}  // namespace texhost::serve

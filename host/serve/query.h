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

// The layers a query may add to a look (layers=, a look file's "layers" list as JSON), and the longest such text:
// each layer is one more render of its plug-in, so their number bounds what one request may cost.
inline constexpr std::size_t kMaxQueryLayers = 8;
inline constexpr std::size_t kMaxQueryLayersText = 4096;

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

// The plug-in a layer names (presets.h: a file name or a display name): the served plug-in of that file name,
// else the one whose file name or display name matches ignoring case; null when none does. Never a path.
const QueryPlugin* find_layer_plugin(std::span<const QueryPlugin> plugins, std::string_view name);

// The query's (key, value) pairs in the order given, already URL-decoded.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Reads a render query. Throws RequestError (400) for anything the server does not take: a key given twice, an
// unknown key or plug-in, a value its parameter cannot hold, a size or an "OSA" beyond the limits.
//
// layers=JSON replaces the look's layers (a preset's own included; "[]": none): each is read by the look parser and
// checked against the served plug-ins (its plug-in, sub-type and parameters, its "OSA" within the limit, a mask
// naming an earlier layer), and its plug-in is then named by its file name. A preset's roughness taken from a layer
// the query's layers do not have follows the composite height instead.
RenderQuery parse_render_query(const QueryParams& query, std::span<const QueryPlugin> plugins,
                               const QueryLimits& limits);

}  // namespace texhost::serve

// texhost's live preview: a small web server whose page lists the plug-ins of a folder, builds controls for the
// chosen one from its descriptor alone (sub-types, and one control per ParamSpec entry by type code) and shows the
// value image and the normal map, re-rendered as the controls move.
//
// Endpoints (every API answer carries Cache-Control: no-store; errors are 4xx/5xx with {"error": "..."}):
//
//   GET /, /style.css, /app.js   the page, embedded into the binary at build time (web/)
//   GET /api/plugins             the plug-ins as JSON: name, file, display name, sub-types, ParamSpec entries,
//                                presets (host/look/presets.h, as `texhost info --json` has them), and the server's limits
//   GET /api/render              one image. Query:
//       plugin=NAME     a plug-in found in the folder, by its file name without ".so" (never a path)
//       subtype=S       sub-type name (any case) or index; default 0
//       p.<slot>=TEXT   a parameter value in the form `texhost render -p` reads; unset slots keep their defaults
//       size=N | WxH    image size in pixels, each side 1 to the server's max_size; default 256
//       kind=value|normal|colour|height|roughness   PNG of the value (grey; a layered look's: its base colour),
//                       of the tangent-space normal map, or of one channel of the look's material as the material
//                       set writes it (base_colour.png, height.png, roughness.png); default value
//       format=png|exr  EXR holds the value and, when present, the normal, whatever `kind` says; default png
//       preset=NAME     start from one of the plug-in's presets (any case); the other keys change it
//       normal_from=height|analytic   the normals' source (default height: the value's slope; renderer.h)
//       ramp=TEXT       colour ramp, the text `texhost render --ramp` reads (host/image/ramp.h); "none" for grey
//       range=LO,HI     the values at the ramp's ends (black and white without one); default 0,1
//       strength=S      the normal map's strength; default 1
//       download=1      answer as an attachment with a file name
//       layers=JSON     the look's layers above the base, a look file's "layers" list (query.h has the bounds)
//     Values outside a parameter's declared minimum and maximum are rendered as given and listed, by slot, in
//     the X-Texhost-Out-Of-Range header; an "OSA" above the server's max_osa is refused.
//   GET /api/material            the same query's material set (host/material/material_writer.h) as one zip
//                                archive, a folder of the files, as an attachment; normal-y-down=1 adds the
//                                DirectX normal map. At most kMaxMaterialPixels pixels (the set's channels and
//                                files are held in memory while the archive is built).
//   GET /api/look                the same query's look as a look file (presets.h: what `texhost render --params`
//                                reads), as the attachment PLUGIN-look.json; renders nothing.
//
// Files: server.cpp the routes (errors as JSON, starting and stopping), http_server.h the HTTP side with its bounds
// on connections, request time, head and body (libmicrohttpd), sender_policy.h the checks on where a request comes
// from (its Host, other web sites), query.h the render query read without HTTP, plugins.h the plug-ins with their
// renderers, address.h the loopback names, web/ the page. The command that runs the server and stops it on
// SIGINT/SIGTERM is host/cli/serve_command.cpp. Only GET and HEAD are answered.
//
// Resources: one Renderer per plug-in (it keeps its private instances between renders), renders of one plug-in
// run one at a time, at most `concurrent_renders` renders run at once, each on `render_threads` threads. A request
// that cannot start its render within `queue_timeout` seconds is answered 503, and so is a render that runs past
// `render_time_limit` seconds, whose client has gone, or that the server's stop ends (it stops within one plug-in
// call; a client that has gone is noticed within a tenth of a second). The last image of each plug-in is kept,
// so that the value and the normal map of one setting (and its downloads) cost one render. A setting with layers
// (a layered preset, host/look/presets.h) is rendered through host/material/compose.h, each layer by the served
// plug-in it names, and its last composed images are kept the same way: every kind of one setting costs one
// composition. Renders use the
// default seed, so an oversampled render ("OSA" above 1) is the image `texhost render` gives with the same
// settings, on any number of threads and whatever else the server renders at the time (every thread draws from
// its own generator, seeded per run of pixels).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/render/renderer.h"

namespace texhost {

// A server that cannot start: bad settings, no usable plug-in, or an address that cannot be bound.
class ServeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest material set /api/material builds: 2048 x 2048 pixels (its channels take 32 bytes a pixel, some
// 130 MiB, with the render and the encoded files besides).
inline constexpr long long kMaxMaterialPixels = 2048LL * 2048LL;

struct ServeOptions {
    std::filesystem::path plugin_dir;
    std::string host = "127.0.0.1";
    int port = 8080;                 // 0 picks a free port
    int max_size = 1024;             // largest image side a request may ask for
    int max_osa = 16;                // largest "OSA" a request may ask for
    int default_size = 256;          // image side the page starts with
    int render_threads = 0;          // threads per render; 0 means every core
    int concurrent_renders = 2;      // renders running at once, over all plug-ins
    double render_time_limit = 60.0; // seconds a render may take
    int max_connections = 64;        // connections open at once
    double request_timeout = 10.0;   // seconds a request may take to arrive whole
    double queue_timeout = 30.0;     // seconds a request may wait for its render to start
    std::string render_command;      // how the page's copied command line names texhost; empty: this executable
    bool log = true;                 // one line on stderr for every refused request
    // How plug-ins run: `texhost serve` runs each in a worker process (host/worker/client.h), so that a plug-in that
    // crashes or exits fails its request with an error and the server serves on. Default: in this process.
    RendererOptions renderer;
};

// A running preview server. The constructor loads every plug-in in the folder, binds the address and starts
// serving on a thread of its own; the destructor stops it.
class PreviewServer {
  public:
    // Throws ServeError when the options are out of range, the folder has no usable plug-in or the address cannot
    // be bound.
    explicit PreviewServer(const ServeOptions& options);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    int port() const;         // the bound port (the chosen one when the options asked for 0)
    std::string url() const;  // http://HOST:PORT/

    // Plug-in files in the folder that could not be loaded, one "file: reason" line each (also shown on the page).
    const std::vector<std::string>& load_problems() const;

    // Stops running renders and waits for them, then stops serving; safe to call more than once.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace texhost

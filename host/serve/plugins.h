// The live preview server's plug-ins: every usable plug-in file of its folder, each with its own Renderer (kept
// loaded between renders), renders of one plug-in one at a time and its last image kept, and a bound on the
// renders running at once over all of them.
//
// A served descriptor never changes: the catalogue (choices(), describe()) is made once, and every query is
// checked against it. A plug-in file replaced on disk (another device, inode, size or modification time) is
// noticed before a render of it starts and loaded again between renders, never within one. A new version whose
// descriptor is the same in every field serves the renders from then on; one whose descriptor differs is another
// plug-in, and its renders fail with a message saying what changed (restart the server to serve it) until the file
// changes again. A file removed from the folder leaves the loaded version serving. The same holds for a worker
// that loads the file again after a crash (host/worker/client.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "host/base/json.h"
#include "host/material/compose.h"
#include "host/render/renderer.h"
#include "host/serve/query.h"

namespace texhost::serve {

class Gate;

// A layered look composed, and the seconds its layers took to render and compose.
struct ComposedLook {
    LookImages images;
    double seconds = 0.0;
};

class ServedPlugins {
  public:
    using Clock = std::chrono::steady_clock;

    // Loads every *.so file in `dir`; the files that are no usable plug-in are listed in load_problems(). Throws
    // ServeError when the folder cannot be listed or holds no usable plug-in.
    ServedPlugins(const std::filesystem::path& dir, int concurrent_renders, const RendererOptions& renderer_options = {});
    ~ServedPlugins();
    ServedPlugins(const ServedPlugins&) = delete;
    ServedPlugins& operator=(const ServedPlugins&) = delete;

    // What a query may choose from, in file-name order (RenderQuery::plugin indexes it).
    std::span<const QueryPlugin> choices() const { return choices_; }
    const std::vector<std::string>& load_problems() const { return load_problems_; }

    // Every plug-in's descriptor as JSON (name, file, then the descriptor; see host/base/json.h).
    Json describe() const;

    // How a render may run: on `threads` threads (0: every core), waiting for the plug-in and a render slot up to
    // `deadline`, for at most `time_limit` seconds (0: no limit), and ended early when `stop` is asked.
    struct RenderBounds {
        int threads = 0;
        Clock::time_point deadline;
        double time_limit = 0.0;
        std::stop_token stop;
    };

    // The images of a query: the last render of its plug-in when the query asks for the same pixels, else a new
    // render. Throws RequestError 503 when the plug-in or a slot is not free by the deadline, RenderStopped when
    // the stop is asked (while waiting too) or the render runs past its time limit, and LoadError when the file was
    // replaced by a plug-in with another descriptor (or by no usable plug-in).
    std::shared_ptr<const RenderResult> render(const RenderQuery& query, const RenderBounds& bounds);

    // The images of a query whose setting has layers (host/material/compose.h): its layers rendered by the served
    // plug-ins they name (file name or display name, any case) and composed, or the last composed look of its
    // plug-in when the query asks for the same setting. The look holds the gate of every plug-in it uses (entered
    // in the folder's order, so that two looks never wait for each other) and one render slot. Throws as render()
    // does, RequestError 400 for a layer naming no served plug-in, and LookError for a layer's sub-type or
    // parameters that do not fit its plug-in.
    std::shared_ptr<const ComposedLook> render_look(const RenderQuery& query, const RenderBounds& bounds);

  private:
    struct Entry;
    // The index of the served plug-in a layer names; RequestError 400 when none.
    std::size_t layer_plugin(const std::string& name) const;
    void enter(Gate& gate, const RenderBounds& bounds);
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<QueryPlugin> choices_;
    std::vector<std::string> load_problems_;
    std::unique_ptr<Gate> render_slots_;  // renders running at once, over all plug-ins
};

}  // namespace texhost::serve

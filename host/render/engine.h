// One interface for every way of running a plug-in's renders: the local engine renders in this process
// (host/render/local_engine.h), the isolated one in a worker process (host/worker/client.h). Callers hold a
// RenderEngine and do not care which; make_engine (host/worker/engine_factory.h) picks one from RendererOptions.
#pragma once

#include <filesystem>

#include "host/image/band.h"
#include "host/plugin/plugin_host.h"
#include "host/render/request.h"

namespace texhost {

// How a plug-in is run.
struct RendererOptions {
    // Run the plug-in in a worker process, this program started again (host/worker/child.h: the program calls
    // run_render_worker_if_asked first in main; worker_process_options() fills this in). Then no plug-in code runs
    // in the calling process, and a plug-in that crashes, hangs or ends its process fails only the render.
    // Empty: the plug-in is loaded into this process.
    std::filesystem::path worker_program;
    // Seconds a worker may take to start and load the plug-in (0: no limit).
    double load_time_limit = 60.0;
};

// Renders one plug-in file, keeping what it loaded between renders so that repeated renders pay for loading only
// once. render() may be called from any thread; calls on one engine are serialised (each render already uses
// every thread it was asked for). Distinct engines are independent.
class RenderEngine {
  public:
    virtual ~RenderEngine() = default;

    virtual const std::filesystem::path& path() const = 0;
    virtual const PluginInfo& info() const = 0;
    // Every parameter's default (the plug-in's descriptor).
    ParamValues default_params() const;

    // Renders into `sink`, band by band in row order, then calls its finish(). Throws RenderError for a request
    // that cannot be rendered (check_request), LoadError when a further instance cannot be opened, RenderStopped,
    // and what the sink throws (the render stops at once); in a worker process also PluginFailure (the plug-in
    // crashed or ended the process) and RenderStopped when a plug-in call does not return within a second of a
    // cancel or of the time limit (the worker is killed).
    virtual RenderStats render(const RenderRequest& request, BandSink& sink) = 0;
    // Renders the whole output into memory.
    RenderResult render(const RenderRequest& request);

  protected:
    RenderEngine() = default;
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;
};

}  // namespace texhost

// The host library's renderer: one plug-in file, rendered in this process or in a worker process as its
// RendererOptions say. It owns the engine that make_engine (host/worker/engine_factory.h) builds for those options;
// what a render is asked and gives back is in host/render/request.h, the engines in host/render/engine.h.
//
// Renderer's members are defined beside make_engine (host/worker/engine_factory.cpp), the one place that may know
// both engines; this header needs nothing of the worker processes.
#pragma once

#include <filesystem>
#include <memory>

#include "host/base/cores.h"
#include "host/image/band.h"
#include "host/image/geometry.h"
#include "host/plugin/plugin_host.h"
#include "host/render/engine.h"
#include "host/render/request.h"

namespace texhost {

// Renders one plug-in file, keeping its private instances (or its worker process) between renders so that
// repeated renders (a benchmark, a preview server) pay for loading only once. render() may be called from any
// thread; calls on one Renderer are serialised (each render already uses every thread it was asked for). Distinct
// Renderers are independent.
class Renderer {
  public:
    // Opens the plug-in's first private instance (in a worker process when the options say so); throws LoadError
    // when the file is not a usable plug-in.
    explicit Renderer(const std::filesystem::path& plugin, const RendererOptions& options = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    const std::filesystem::path& path() const;
    const PluginInfo& info() const;
    ParamValues default_params() const;

    // As RenderEngine::render (host/render/engine.h).
    RenderStats render(const RenderRequest& request, BandSink& sink);
    RenderResult render(const RenderRequest& request);

    // The engine itself.
    RenderEngine& engine() { return *engine_; }

  private:
    std::unique_ptr<RenderEngine> engine_;
};

}  // namespace texhost

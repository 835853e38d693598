// The one place that chooses how a plug-in runs: in this process (LocalEngine, host/render/local_engine.h) or in
// a worker process (WorkerClient, host/worker/client.h), as RendererOptions::worker_program says. Renderer
// (host/render/renderer.h) owns the engine made here; describe_plugin reads a plug-in's descriptor the same way,
// without keeping anything loaded.
#pragma once

#include <filesystem>
#include <memory>

#include "host/render/engine.h"
#include "host/worker/child.h"

namespace texhost {

// A RenderEngine for the plug-in file: a WorkerClient when options.worker_program is set, else a LocalEngine.
// Throws LoadError when the file is not a usable plug-in, RenderError when no worker can be started.
std::unique_ptr<RenderEngine> make_engine(const std::filesystem::path& plugin, const RendererOptions& options = {});

// What a plug-in file says about itself.
struct PluginDescription {
    std::filesystem::path path;  // the file as given
    PluginInfo info;             // its descriptor
    ParamValues defaults;        // every parameter's default
};

// Reads the plug-in's descriptor, in a worker process when the options say so (then a plug-in that crashes while
// loading fails only this call) and unloads it again. Throws as make_engine.
PluginDescription describe_plugin(const std::filesystem::path& plugin, const RendererOptions& options = {});

}  // namespace texhost

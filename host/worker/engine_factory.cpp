/*
 * Chooses where a plug-in runs from RendererOptions::worker_program: a non-empty program gives a
 * WorkerClient, which loads and renders the plug-in in a child process, and an empty one gives a
 * LocalEngine in this process. describe_plugin makes the same choice, but only long enough to copy
 * the descriptor and work out the defaults, and then lets the engine or plug-in go. Renderer owns
 * the engine made here and passes each call straight to it.
 */
#include "host/worker/engine_factory.h"

#include "host/render/local_engine.h"
#include "host/render/renderer.h"
#include "host/worker/client.h"

namespace texhost {

std::unique_ptr<RenderEngine> make_engine(const std::filesystem::path& plugin, const RendererOptions& options) {
    if (!options.worker_program.empty()) return std::make_unique<WorkerClient>(plugin, options);
    return std::make_unique<LocalEngine>(plugin);
}

PluginDescription describe_plugin(const std::filesystem::path& plugin, const RendererOptions& options) {
    PluginDescription d;
    d.path = plugin;
    if (!options.worker_program.empty()) {
        // The worker loads the plug-in with the loader's checks and sends its descriptor; it ends with the client.
        d.info = WorkerClient(plugin, options).info();
    } else {
        // The opened plug-in is a temporary, so it goes at the end of this statement, once its
        // descriptor is copied into d.
        d.info = Plugin::open(plugin, Isolation::Private).info();
    }
    d.defaults = default_params(d.info);
    return d;
}

// ---- Renderer: the engine the factory makes, owned ------------------------------------------------------------

Renderer::Renderer(const std::filesystem::path& plugin, const RendererOptions& options)
    : engine_(make_engine(plugin, options)) {}

Renderer::~Renderer() = default;

const std::filesystem::path& Renderer::path() const { return engine_->path(); }
const PluginInfo& Renderer::info() const { return engine_->info(); }
ParamValues Renderer::default_params() const { return engine_->default_params(); }

RenderStats Renderer::render(const RenderRequest& request, BandSink& sink) { return engine_->render(request, sink); }
RenderResult Renderer::render(const RenderRequest& request) { return engine_->render(request); }

}  // namespace texhost

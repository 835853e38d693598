// The parent's side of a render worker: the isolated engine. It never loads the plug-in into the calling process:
// it starts a worker (this program again, host/worker/child.h), which loads, checks and renders the plug-in, and
// turns every way the worker can end into an exception naming the plug-in.
//
//   parent (WorkerClient::render)                   worker (run_render_worker_if_asked, host/worker/child.h)
//   ---------------------------------------------   ------------------------------------------------------------
//   start worker, send Open(path)            --->   LocalEngine(path): the loader's checks, private copies
//                                            <---   Info(descriptor) | LoadFailed(message)
//   make a pipe for the image,
//   send Render(request, its write end)      --->   LocalEngine::render(request, sink), the in-process engine
//   bands to the caller's sink, in order     <---   every band through the pipe as it is rendered (values, normals)
//                                            <---   Progress(rows)... then Done(threads, seconds) | Failed(message)
//   stop requested: send Cancel              --->   the render's stop token is set; it stops within one call
//
//   The worker is watched as a process (host/worker/worker_process.h: a pidfd beside the socket), so its end is
//   noticed at once, even while a child the plug-in forked still holds the socket: a signal is a PluginFailure
//   ("crashed: SIGSEGV ..."), any exit before Done is a PluginFailure too ("ended its process ... before it was
//   done": _exit(0) inside plugin_tex_doit is a failure, not a success), and so is a worker whose plug-in took its
//   connection away ("closed its connection to texhost": the worker ends when it cannot send) or wrote junk to it.
//   A render that runs past its time limit (which counts a restarted worker's loading too), or that does not stop
//   within a second of a cancel (a plug-in call that never returns), has its worker killed (SIGKILL) and throws
//   RenderStopped. The worker's process group is killed with it, and what a plug-in started during a render that
//   succeeded is killed when the render ends. The next render starts a fresh worker. The worker ends when its
//   parent closes the socket or dies, whatever it is doing. Its stderr reaches ours through a relay that makes
//   each line printable (host/worker/stderr_relay.h).
//
// The whole request travels to the worker (host/worker/protocol.h, over visit_request_fields) and runs through the
// local engine there. The image comes back through the pipe band by band (kBandRows rows: their values, then their
// normals when the bands carry them), and the parent hands each band to its sink as it arrives, so the parent
// holds one band, not the image.
#pragma once

#include <filesystem>
#include <memory>

#include "host/render/engine.h"

namespace texhost {

// One plug-in in one worker process at a time. Thread-safe: renders are serialised.
class WorkerClient final : public RenderEngine {
  public:
    // Starts the worker (options.worker_program) and loads the plug-in there. Throws LoadError (the loader's
    // message, or how the worker ended while loading) and RenderError when no worker can be started.
    WorkerClient(const std::filesystem::path& plugin, const RendererOptions& options);
    ~WorkerClient() override;  // kills the worker

    const std::filesystem::path& path() const override;
    const PluginInfo& info() const override;
    // Renders in the worker and hands the bands to `sink` in order, then calls its finish(); as RenderEngine::render.
    using RenderEngine::render;
    RenderStats render(const RenderRequest& request, BandSink& sink) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace texhost

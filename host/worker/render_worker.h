// Plug-ins run in a worker process, so that one that crashes, hangs or ends the process takes only its worker with
// it. A Renderer made with RendererOptions::worker_program set (texhost sets it to itself) never loads the plug-in
// into the calling process: it starts that program as a worker, which loads, checks and renders the plug-in, and
// turns every way the worker can end into an exception naming the plug-in.
//
//   parent (Renderer::render)                       worker (this program, run_render_worker_if_asked)
//   ---------------------------------------------   ------------------------------------------------------------
//   start worker, send Open(path)            --->   Renderer(path) in-process: the loader's checks, private copies
//                                            <---   Info(descriptor) | LoadFailed(message)
//   make a pipe for the image,
//   send Render(request, its write end)      --->   Renderer::render(request, sink), the same engine as in-process
//   bands to the caller's sink, in order     <---   every band through the pipe as it is rendered (values, normals)
//                                            <---   Progress(rows)... then Done(threads, seconds) | Failed(message)
//   stop requested: send Cancel              --->   the render's stop token is set; it stops within one call
//
//   The worker's end is noticed at once (the socket closes): a signal is a PluginFailure ("crashed: SIGSEGV ..."),
//   any exit before Done is a PluginFailure too ("ended its process ... before the image was finished": _exit(0)
//   inside plugin_tex_doit is a failure, not a success). A render that runs past its time limit, or that does not
//   stop within a second of a cancel (a plug-in call that never returns), has its worker killed (SIGKILL) and
//   throws RenderStopped. The next render starts a fresh worker. The worker ends when its parent closes the socket
//   or dies, whatever it is doing.
//
// The worker is this same program re-executed (/proc/self/exe), so the plug-ins bind to the same executable's
// symbols (rand and srand included) as they would in-process. A program that uses worker processes calls
// run_render_worker_if_asked(argc, argv) first thing in main().
//
// Extending a render job (cancellation, cost bounds, streaming): the whole request travels to the worker
// (encode_request / decode_request in render_worker.cpp) and runs through the in-process Renderer there, so a new
// RenderRequest field needs one line in each of those two functions; whatever the in-process engine does with it
// then works in the worker too. The image comes back through the pipe band by band (kBandRows rows: their values,
// then their normals when the bands carry them), and the parent hands each band to its sink as it arrives, so the
// parent holds one band, not the image.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "host/render/renderer.h"

namespace texhost {

// The option argv[1] a worker is started with; never typed by users.
inline constexpr const char* kRenderWorkerFlag = "--texhost-render-worker";

// If this process was started as a render worker (argv[1] is kRenderWorkerFlag), serves its parent and ends the
// process; otherwise returns at once.
void run_render_worker_if_asked(int argc, char** argv);

// RendererOptions for plug-ins run in workers that are this program itself.
RendererOptions worker_process_options();

// The parent's side of one worker, used by Renderer. Thread-safe: renders are serialised.
class WorkerClient {
  public:
    // Starts the worker and loads the plug-in there. Throws LoadError (the loader's message, or how the worker
    // ended while loading) and RenderError when no worker can be started.
    WorkerClient(const std::filesystem::path& plugin, const RendererOptions& options);
    ~WorkerClient();  // kills the worker
    WorkerClient(const WorkerClient&) = delete;
    WorkerClient& operator=(const WorkerClient&) = delete;

    const PluginInfo& info() const;
    // Renders in the worker and hands the bands to `sink` in order, then calls its finish(); as Renderer::render.
    RenderStats render(const RenderRequest& request, BandSink& sink);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace texhost

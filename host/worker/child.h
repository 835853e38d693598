// The worker's side: this same program, started again by texhost (host/worker/client.h) to load and render one
// plug-in, so that a plug-in that crashes, hangs or ends the process takes only its worker with it. A program that
// uses worker processes calls run_render_worker_if_asked(argc, argv) first thing in main().
//
// The worker is this program re-executed (/proc/self/exe), so the plug-ins bind to the same executable's symbols
// (rand and srand included) as they would in-process. It renders with the local engine (host/render/local_engine.h),
// the same engine as in-process: whatever that engine does with a request works in the worker too.
#pragma once

#include "host/render/engine.h"

namespace texhost {

// The option argv[1] a worker is started with; never typed by users.
inline constexpr const char* kRenderWorkerFlag = "--texhost-render-worker";

// If this process was started as a render worker (argv[1] is kRenderWorkerFlag), serves its parent and ends the
// process; otherwise makes this process a child subreaper where the kernel allows it (so that what a plug-in's
// worker leaves running can be found and ended: host/worker/worker_process.h) and returns.
void run_render_worker_if_asked(int argc, char** argv);

// RendererOptions for plug-ins run in workers that are this program itself.
RendererOptions worker_process_options();

}  // namespace texhost

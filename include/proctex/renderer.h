// Rendering on every core: texhost::Renderer, RenderRequest, RenderResult and the BandSink rows go to; plug-ins run
// in worker processes (run_render_worker_if_asked, worker_process_options); how oversampled renders are seeded
// (run_seed, kSeedRun). CMake target proctex::texhost_core.
#pragma once

#include <proctex/loader.h>

#include "host/plugin/thread_rand.h"
#include "host/render/renderer.h"
#include "host/worker/child.h"

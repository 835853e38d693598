// The engine that renders in this process: turns a plug-in, a parameter set and a rectangle of texture space into
// an image of values (and bump normals), on as many threads as asked. The pixel mapping, anti-aliasing and crop
// are those of host/render/request.h.
//
// Threads: calls into one loaded library must never overlap (its ResultBlock is shared by every call), so each
// worker thread gets its own private instance of the plug-in (Isolation::Private). The file is read once, when
// the engine is made (PluginFile), and every instance is copied from those bytes: all the instances of every
// render of one engine are one version of the plug-in, even if the file is replaced on disk meanwhile. The output is cut into bands
// of kBandRows rows, handed out in order from an atomic counter; each worker renders a band into a slot of a ring
// of bands in flight, and the calling thread passes the finished bands to a BandSink in row order (an image file
// written while the render runs, or the whole image in memory): memory grows with the band width, not the image.
//
// Oversampling: the plug-ins jitter with rand(), which the host library provides with one generator per thread
// (thread_rand.h). Every run of kSeedRun pixels of a row is seeded from the request's seed, the run's column and
// its row in the full image, so every image, oversampled or not, is the same bit for bit for any thread count, any
// crop and whatever else the process renders at the same time: it depends on its seed alone.
//
// Stopping: a render can be cancelled (RenderRequest::stop) and given a time limit (RenderRequest::time_limit).
// Every worker looks at one shared flag before each pixel, so a render stops within one plug-in call of either,
// frees its threads and throws RenderStopped; nothing of the unfinished image is returned.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "host/render/engine.h"

namespace texhost {

class LocalEngine final : public RenderEngine {
  public:
    // Opens the plug-in's first private instance; throws LoadError when the file is not a usable plug-in.
    explicit LocalEngine(const std::filesystem::path& plugin);
    ~LocalEngine() override;

    const std::filesystem::path& path() const override;
    const PluginInfo& info() const override;
    using RenderEngine::render;
    RenderStats render(const RenderRequest& request, BandSink& sink) override;

  private:
    std::filesystem::path path_;
    std::shared_ptr<const PluginFile> file_;  // the version every instance is copied from
    PluginInfo info_;                         // its descriptor, never changed: read without the lock
    std::vector<Plugin> instances_;  // private instances, one per worker thread, kept between renders
    std::mutex mutex_;               // one render at a time
};

}  // namespace texhost

// What a render is asked for and what it gives back: the request, its checks, the results, the errors. Every
// engine (in this process or in a worker process) takes these records.
//
// Pixel to texture mapping (the one definition every caller relies on):
//
//   An image of W x H pixels covers the region [x0, x1] x [y0, y1] of the plane z = Z. Pixels are sampled at their
//   centres. Column i (0 at the left) and row j (0 at the TOP) map to
//
//       x = x0 + (x1 - x0) * (i + 0.5) / W
//       y = y1 - (y1 - y0) * (j + 0.5) / H      (row 0 holds the largest y: texture y points up the image)
//       z = Z
//
//   computed in double precision and rounded to float once. The default region is the square from -1 to 1 on x
//   and y, one period of the noise's wrap-around: with "Wrap X" and "Wrap Y" on, such an image tiles seamlessly.
//
// Anti-aliasing: with `antialias` on (the default) every call gets one pixel's extent as its two offset vectors,
// dxt = ((x1 - x0) / W, 0, 0) and dyt = (0, (y1 - y0) / H, 0), so that an oversampling plug-in ("OSA" above 1)
// jitters its samples across exactly that pixel. Single-sample plug-ins ignore the vectors. With it off the calls
// get null offset vectors and every plug-in takes one sample at the pixel centre.
//
// Crop: a request may ask for a window of the full image only. Its pixels are those of the full image (the
// pixel centres, offsets and seeds come from the full image's geometry), so tiles rendered apart assemble exactly.
//
// Fields: visit_request_fields() lists every field that travels with a request, once; the worker's codecs and
// render_key() are written over it, so a new field is one line there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/image/geometry.h"
#include "host/plugin/plugin_host.h"

namespace texhost {

// A render request that cannot be carried out (bad size, region or parameter block).
class RenderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A render that ended before its last pixel: it was cancelled, or it ran past its time limit.
class RenderStopped : public RenderError {
  public:
    enum class Reason { Cancelled, TimeLimit };
    RenderStopped(Reason reason, const std::string& message) : RenderError(message), reason_(reason) {}
    Reason reason() const { return reason_; }

  private:
    Reason reason_;
};

// A plug-in that failed in its worker process (host/worker/client.h): it crashed (a signal), ended the process
// before its image was finished, took the worker's connection away or wrote junk to it. The message names the
// plug-in and what happened.
class PluginFailure : public RenderError {
  public:
    using RenderError::RenderError;
};

// Where the normals of a render come from.
enum class NormalSource {
    // The plug-in's own bump normal, exactly as a host receives it in ResultBlock slots 5 to 7 when "Analytic
    // BumpMp" is on: the pattern textures' blend (T x N + Np) / (T + 1) of noise vector and pattern normal, the
    // clouds' negated noise vector. It is not the slope of the value.
    Analytic,
    // The value taken as a height field: the bump vector (D x dv/dx, D x dv/dy, 0) of its slope along the image's
    // right and up, from extra evaluations of the plug-in on each pixel's edges (host/render/height_normal.h). Present
    // whatever "Analytic BumpMp" says.
    Height,
};

// "analytic" or "height", and back (any case; empty for any other name).
const char* to_string(NormalSource source);
std::optional<NormalSource> normal_source_named(std::string_view name);

// How far a render has come; handed to the progress callback.
struct RenderProgress {
    int rows_done = 0;
    int rows_total = 0;
    double seconds = 0.0;  // since the workers started
};

struct RenderRequest {
    int width = 256;
    int height = 256;
    Region region;
    float z = 0.0f;
    int subtype = 0;
    // One slot per parameter of the plug-in; empty means the plug-in's defaults.
    ParamValues params;
    // Pass one pixel's extent as the two offset vectors (see the top of this file).
    bool antialias = true;
    // The normals' source. Height costs about two more evaluations per pixel, without offset vectors (so the
    // value image is the same with either).
    NormalSource normal_from = NormalSource::Analytic;
    // The oversampling jitter's seed (host/render/local_engine.h): the image depends on it and nothing else.
    uint64_t seed = 0;
    // Render only this window of the width x height image (it must lie inside it); none: all of it. With a window
    // the image's sides may be up to kMaxTiledSide, the window's up to kMaxImageSide.
    std::optional<Window> crop;
    // Whether the bands carry the bump normal. Auto: height normals always, analytic ones unless the plug-in's
    // "Analytic BumpMp" switch is off.
    enum class Normals { Auto, Keep, Drop };
    Normals normals = Normals::Auto;
    // Worker threads; 0: every core this process may run on. No more threads than the output has bands, nor than
    // available_cores(), nor than kMaxThreads, are started (threads_used tells).
    int threads = 0;
    // Called on the calling thread about every `progress_interval` seconds while the workers run, and once when
    // every row is done. May be empty. If it throws, it is not called again and render() throws its exception
    // once the workers have finished.
    std::function<void(const RenderProgress&)> progress;
    double progress_interval = 0.1;
    // Once a stop is requested on this token's source, the workers stop before their next pixel and render()
    // throws RenderStopped (Cancelled).
    std::stop_token stop;
    // Seconds the rendering may take (0: no limit), counted from its first pixel; past it the workers stop before
    // their next pixel and render() throws RenderStopped (TimeLimit).
    double time_limit = 0.0;
    // Seconds of the time limit already spent before the render (starting a worker and loading the plug-in): the
    // rendering may take what is left. Messages still name the whole limit.
    double time_used = 0.0;
};

// What a field of a request decides: the rendered values and normals, or only how the render runs.
enum class FieldUse { Image, Run };

// Calls visit(name, field, use) for every field of the request that travels with it to a worker process, in one
// fixed order. Not listed: `progress` and `stop`, which act on each side of the process boundary on their own.
// `Request` is RenderRequest or const RenderRequest.
template <class Request, class Visitor>
    requires std::is_same_v<std::remove_const_t<Request>, RenderRequest>
void visit_request_fields(Request& r, Visitor&& visit) {
    visit("width", r.width, FieldUse::Image);
    visit("height", r.height, FieldUse::Image);
    visit("region", r.region, FieldUse::Image);
    visit("z", r.z, FieldUse::Image);
    visit("subtype", r.subtype, FieldUse::Image);
    visit("params", r.params, FieldUse::Image);
    visit("antialias", r.antialias, FieldUse::Image);
    visit("normal_from", r.normal_from, FieldUse::Image);
    visit("seed", r.seed, FieldUse::Image);
    visit("crop", r.crop, FieldUse::Image);
    visit("normals", r.normals, FieldUse::Image);
    visit("threads", r.threads, FieldUse::Run);
    visit("progress_interval", r.progress_interval, FieldUse::Run);
    visit("time_limit", r.time_limit, FieldUse::Run);
    visit("time_used", r.time_used, FieldUse::Run);
}

// A text key of everything that decides the rendered values and normals (the fields of FieldUse::Image; numbers
// bit for bit, so 0 and -0 differ): two requests with the same key render the same images with one plug-in.
std::string render_key(const RenderRequest& request);

struct RenderResult {
    int width = 0;
    int height = 0;
    // Row-major, row 0 at the top: value[j * width + i] is the pixel in column i, row j.
    std::vector<float> value;
    // The bump normal of every pixel, laid out like `value`, from the request's source. Analytic: empty when no
    // call returned the normal ("Analytic BumpMp" off); when it is present, a pixel whose call did not return a
    // normal holds (0, 0, 0). Height: always present.
    std::vector<Float3> normal;
    NormalSource normal_from = NormalSource::Analytic;
    int threads_used = 0;
    double seconds = 0.0;  // wall-clock time of the rendering itself (without loading plug-in instances)

    bool has_normal() const { return !normal.empty(); }
    // The image, for the writers of host/image/image_io.h.
    operator ImageView() const {
        return ImageView{width, height, value.data(), has_normal() ? normal.data() : nullptr};
    }
};

// What render() into a sink did.
struct RenderStats {
    int width = 0;   // the output: the crop window's size, or the image's
    int height = 0;
    int threads_used = 0;
    double seconds = 0.0;
    bool normals = false;          // the bands carried normals
    bool returned_normal = false;  // some call returned a normal
};

// The texture coordinate of the centre of pixel (column, row) for an image of the request's size and region.
Float3 pixel_centre(const RenderRequest& request, int column, int row);

// The two offset vectors that span one pixel of the request (passed to every call when antialias is on).
void pixel_extent(const RenderRequest& request, Float3* dxt, Float3* dyt);

// The pixels the request renders: its crop window, or the whole image. Throws RenderError for a window that does
// not lie inside the image, or that is larger than one render may be (kMaxImageSide, kMaxImagePixels).
Window output_window(const RenderRequest& request);

// Throws RenderError for a request no engine can render for a plug-in of `param_count` parameters: size out of
// range, region not finite or empty, crop outside the image, threads < 0, a bad time limit, a parameter block of
// the wrong length.
void check_request(const RenderRequest& request, std::size_t param_count);

// Whether the request's bands carry normals (RenderRequest::normals).
bool renders_normals(const PluginInfo& info, const RenderRequest& request);

// Whether the request's calls oversample: offset vectors are passed (antialias) and the plug-in's integer "OSA"
// parameter is above 1.
bool oversamples(const PluginInfo& info, const RenderRequest& request);

// Limits on a request: the image sizes of host/image/geometry.h (kMaxImageSide, kMaxImagePixels, kMaxTiledSide),
// and at most kMaxThreads worker threads.
inline constexpr int kMaxThreads = 256;
// Rows per band: fixed, so that no image depends on the thread count.
inline constexpr int kBandRows = 16;

}  // namespace texhost

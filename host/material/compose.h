// Looks rendered into materials: every layer of a look (presets.h) is an ordinary render of its plug-in, through
// the renderer (in a worker process by default) and the host's anti-aliasing (host/render/supersample.h); the
// layers are then composed, pixel by pixel, into the channels of a material (material.h).
//
// Per layer (index 0 the base, the look's own plug-in and settings):
//
//   f = (v - lo) / (hi - lo), clamped to 0..1 (NaN: 0)                  its value-range, default 0, 1
//   s = ((f - black) / (white - black))^(1 / gamma), clamped             its levels, default none (s = f)
//   colour = ramp's linear colour at s, or (s, s, s) without a ramp;     height = s
//
// The composite starts as the base's colour and height; each later layer k changes it with its blend (presets.h)
// at alpha = opacity x mask (the masking layer's s, or 1 - s), colour first (a height-max layer's colour shows
// where its height is above the composite's), then height, each of the channels its "to" names.
//
//   base colour  the composite colour, linear light
//   height       the composite height
//   roughness    lo + (hi - lo) x (the composite height, or one layer's s)        the look's "roughness"
//   normal       the slope of the composite height: central differences over the neighbouring pixels, taken as
//                a height field of kHeightDepth texture units per unit of height (height_normal.h), tilted by the
//                normal strength (the normal-map formula of image_io.h)
//
// Every layer is rendered over the image grown by one pixel on each side (the region grown by one pixel's size),
// so every output pixel has both neighbours, even at the image's edge: a tileable look's normals tile, and a crop
// tile's pixels are those of the whole image.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/float3.h"
#include "host/image/byte_sink.h"
#include "host/image/encoding.h"
#include "host/look/setting.h"
#include "host/material/material.h"
#include "host/render/renderer.h"

namespace texhost {

// The renderers a look's layers use, each plug-in opened once, by the name a layer gives it.
class LayerPlugins {
  public:
    // `resolve` turns a layer's plug-in name ("vaportex", "VaporTex") into its file; `options` says how each
    // plug-in is run (RendererOptions{} in this process; worker_process_options() in worker processes).
    LayerPlugins(std::function<std::filesystem::path(const std::string&)> resolve, RendererOptions options);
    ~LayerPlugins();
    // A renderer already open (the look's own plug-in): layers naming its file use it.
    void add(Renderer& renderer);
    // The renderer of a layer's plug-in. Throws LoadError, and what `resolve` throws.
    Renderer& get(const std::string& name);

  private:
    std::function<std::filesystem::path(const std::string&)> resolve_;
    RendererOptions options_;
    std::vector<std::unique_ptr<Renderer>> owned_;
    std::vector<Renderer*> open_;
    std::map<std::string, Renderer*> by_name_;
};

// A look rendered: its material, the image texhost render writes as the value (the base's plug-in values for a
// look without layers, the composite height for a layered one), and the bump vector of every pixel (the normal
// before the strength is applied: what encode_normal_map_png takes).
struct LookImages {
    MaterialImages material;
    std::vector<float> value;
    std::vector<Float3> bump;
    // The base layer's own values (its plug-in's, before its value range): what the look's value range applies to.
    std::vector<float> base_value;
};

// Renders the look that `setting` holds (RenderSetting::apply: the base's sub-type, parameters, ramp, value range
// and region, its layers, roughness and tiling) at setting.width x setting.height, or its crop window, with
// setting.aa x setting.aa samples per pixel, its seed, threads and time limit. `base` renders the base layer;
// `plugins` the others. With setting.tileable every layer's "Wrap X" and "Wrap Y" are turned on. The images
// depend on the setting alone: not on the thread count, and a crop's pixels are the whole image's.
// Throws RenderError, LookError (a layer's sub-type or parameters do not fit its plug-in), LoadError, and
// RenderStopped once `stop` is asked or the time limit has passed (every layer's render stops within one plug-in
// call).
LookImages render_look(Renderer& base, const RenderSetting& setting, LayerPlugins& plugins,
                       const LookWarning& warn = {}, std::stop_token stop = {});

// The material alone.
MaterialImages render_look_material(Renderer& base, const RenderSetting& setting, LayerPlugins& plugins,
                                    const LookWarning& warn = {});

// The composite of per-layer values already rendered (what render_look does once every layer is rendered), for
// `width` x `height` pixels of the grown grid: values[k] is layer k's (index 0 the base), the layers as in
// `setting`; rows and columns 1 to size - 2 are the output. `pixel` is one pixel's size in texture units (x, y).
LookImages compose_layers(const RenderSetting& setting, const std::vector<std::vector<float>>& values, int width,
                          int height, double pixel_x, double pixel_y);

// The image texhost render writes for a layered look: its base colour as an sRGB PNG of `bit_depth` (8 or 16)
// bits, or, as OpenEXR, the composite height in "Y" with the linear colour in "R", "G", "B".
Bytes encode_look_image(const LookImages& images, ImageFormat format, int bit_depth, const ExrEncoding& exr = {},
                        int threads = 1);


}  // namespace texhost

/*
 * Renders each layer of a look as its own supersampled plug-in render over the output window grown
 * by one pixel, then composes those value grids pixel by pixel into colour, height, roughness and
 * normal, and can encode the result as PNG or EXR. render_look builds one request per layer from
 * the setting's plain request and gets each layer's renderer from LayerPlugins, which opens a
 * plug-in file once and reuses renderers already open. compose_layers makes two passes: the first
 * blends every pixel of the grown grid into a composite, and the second reads the finished
 * neighbouring heights to derive roughness and normals for the inner pixels only.
 */
#include "host/material/compose.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/image/encoding.h"
#include "host/image/exr_stream.h"
#include "host/image/png_stream.h"
#include "host/image/sample.h"
#include "host/render/height_normal.h"
#include "host/render/supersample.h"

namespace texhost {

namespace {

// Below this difference of height a height-max layer's colour fades in and out, rather than switching at once.
constexpr double kHeightMaxSoftness = 0.04;

// NaN is tested first because std::clamp passes a NaN through unchanged; this way a NaN value
// reads as the bottom of its range.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// How one layer's values become its colour and height.
struct LayerShape {
    // The raw value lo maps to 0 and hi maps to 1; values outside this span are clamped.
    double lo = 0.0, hi = 1.0;
    // Black point, white point and gamma, in that order, applied after the range; empty means the
    // range's fraction is used as it is.
    std::optional<std::array<double, 3>> levels;
    // Borrowed from the setting or its layer, which must outlive the shape; null means the layer's
    // colour is the grey (s, s, s).
    const Ramp* ramp = nullptr;
};

// Applies the range, then the levels, then the gamma, clamping to 0..1 after each stretch.
// Example: v = 0.75 with range 0..1 gives 0.75; levels {0.5, 1, 0.5} give (0.75 - 0.5) / 0.5 =
// 0.5, and then 0.5^(1 / 0.5) = 0.25.
double layer_fraction(const LayerShape& shape, float v) {
    double s = clamp01((static_cast<double>(v) - shape.lo) / (shape.hi - shape.lo));
    if (shape.levels) {
        const auto& [black, white, gamma] = *shape.levels;
        // Clamped again, so the power below only ever sees a value in 0..1.
        s = clamp01((s - black) / (white - black));
        // Skipped at gamma 1, where the power would leave s as it is.
        if (gamma != 1.0) s = std::pow(s, 1.0 / gamma);
    }
    return s;
}

// Returns the blend's full-strength result for one channel, with a the composite and b the layer;
// the caller fades toward this result by alpha, so Mix only returns b. Example: Screen with a = b
// = 0.5 gives 1 - 0.25 = 0.75.
double blend_channel(Blend blend, double a, double b) {
    switch (blend) {
        case Blend::Mix: return b;
        case Blend::Multiply: return a * b;
        case Blend::Screen: return 1.0 - (1.0 - a) * (1.0 - b);
        // The branch is chosen by the composite a: a = 0.75 and b = 1 give 1 - 2 x 0.25 x 0 = 1.
        case Blend::Overlay: return a < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
        case Blend::Add: return std::min(a + b, 1.0);
        case Blend::Subtract: return std::max(a - b, 0.0);
        // compose_layers reaches this case only for height; a height-max layer's colour goes
        // through a soft step there instead.
        case Blend::HeightMax: return std::max(a, b);
    }
    // Reached only with a value outside the enum's cases, and then it acts like Mix.
    return b;
}

// The region of a layer: its own or the look's, through its scale and offset.
Region layer_region(const Region& look, const LookLayer& layer) {
    // Scale multiplies the region before the offset is added. Example: a look region of 0..1 with
    // scale 2 and offset 1 becomes 1..3.
    const Region r = layer.region ? *layer.region : look;
    return Region{r.x0 * layer.scale[0] + layer.offset[0], r.y0 * layer.scale[1] + layer.offset[1],
                  r.x1 * layer.scale[0] + layer.offset[0], r.y1 * layer.scale[1] + layer.offset[1]};
}

// The region grown by one pixel of a width x height image on each side.
Region grown(const Region& r, int width, int height) {
    // Pixel size is taken from the un-grown image size, so the grown region keeps the same pixel
    // pitch over width + 2 pixels. Example: 0..1 over 8 pixels grows to -0.125..1.125.
    const double px = (r.x1 - r.x0) / static_cast<double>(width), py = (r.y1 - r.y0) / static_cast<double>(height);
    return Region{r.x0 - px, r.y0 - py, r.x1 + px, r.y1 + py};
}

}  // namespace

// ---- LayerPlugins -----------------------------------------------------------------------------------------------

LayerPlugins::LayerPlugins(std::function<std::filesystem::path(const std::string&)> resolve, RendererOptions options)
    : resolve_(std::move(resolve)), options_(std::move(options)) {}

// Defaulted here rather than in the header, where Renderer may be only declared for the unique_ptr
// members.
LayerPlugins::~LayerPlugins() = default;

// Takes no ownership; a pointer already listed is ignored, so open_ holds each renderer once.
void LayerPlugins::add(Renderer& renderer) {
    if (std::find(open_.begin(), open_.end(), &renderer) == open_.end()) open_.push_back(&renderer);
}

// Looks up the name first. Then it searches the open renderers for the resolved file, by equal
// path or by filesystem equivalence, so two spellings of one file share a renderer. Only when both
// fail does it open a new renderer, which this object owns and caches under the name.
Renderer& LayerPlugins::get(const std::string& name) {
    if (const auto found = by_name_.find(name); found != by_name_.end()) return *found->second;
    const std::filesystem::path file = resolve_(name);
    std::error_code ec;
    // The error_code overload of equivalent returns false for a path it cannot compare, such as a
    // missing file, instead of throwing.
    for (Renderer* r : open_)
        if (r->path() == file || std::filesystem::equivalent(r->path(), file, ec)) return *(by_name_[name] = r);
    // Each renderer is held by unique_ptr, so the raw pointers in open_ and by_name_ stay valid
    // when owned_ grows.
    owned_.push_back(std::make_unique<Renderer>(file, options_));
    open_.push_back(owned_.back().get());
    return *(by_name_[name] = owned_.back().get());
}

// ---- Composing --------------------------------------------------------------------------------------------------

LookImages compose_layers(const RenderSetting& setting, const std::vector<std::vector<float>>& values, int width,
                          int height, double pixel_x, double pixel_y) {
    // One value grid per layer, index 0 the base. setting.layers must list count - 1 layers in the
    // same order, and every grid holds width x height values.
    const std::size_t count = values.size();
    std::vector<LayerShape> shapes(count);
    // The base uses the look's own value range and ramp and never has levels.
    shapes[0] = LayerShape{setting.value.lo, setting.value.hi, std::nullopt,
                           setting.value.ramp ? &*setting.value.ramp : nullptr};
    for (std::size_t k = 1; k < count; ++k) {
        const LookLayer& l = setting.layers[k - 1];
        // A layer without a value range uses 0..1.
        shapes[k] = LayerShape{l.value_range ? (*l.value_range)[0] : 0.0, l.value_range ? (*l.value_range)[1] : 1.0,
                               l.levels, l.ramp ? &*l.ramp : nullptr};
    }
    const std::size_t grid = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<double> composite_height(grid);
    // Holds, for each pixel of the whole grid, the value that roughness is drawn from; the second
    // pass reads it back.
    std::vector<double> rough_source(grid);
    const LookRoughness roughness = setting.roughness.value_or(LookRoughness{});
    // The output drops the one-pixel border. Example: a 10 x 8 grid gives 8 x 6 output pixels.
    const int out_w = width - 2, out_h = height - 2;
    const std::size_t out_pixels = static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h);

    LookImages images;
    MaterialImages& m = images.material;
    m.width = out_w;
    m.height = out_h;
    m.base_colour.assign(out_pixels * 3, 0.0f);
    m.height_map.assign(out_pixels, 0.0f);
    m.roughness.assign(out_pixels, 0.0f);
    m.normal.assign(out_pixels * 3, 0.0f);
    images.value.assign(out_pixels, 0.0f);
    images.base_value.assign(out_pixels, 0.0f);
    images.bump.assign(out_pixels, Float3{0.0f, 0.0f, 0.0f});

    // Per-pixel layer fractions, reused across pixels to avoid an allocation per pixel.
    std::vector<double> s(count);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i);
            // Every fraction is computed first because masks and roughness-from can read any
            // layer's s, including a layer later skipped at zero alpha.
            for (std::size_t k = 0; k < count; ++k) s[k] = layer_fraction(shapes[k], values[k][at]);
            const auto colour_of = [&](std::size_t k) {
                return shapes[k].ramp ? shapes[k].ramp->linear(s[k]) : Rgb{s[k], s[k], s[k]};
            };
            Rgb c = colour_of(0);
            double h = s[0];
            for (std::size_t k = 1; k < count; ++k) {
                const LookLayer& l = setting.layers[k - 1];
                double alpha = l.opacity;
                if (l.mask) {
                    // The mask is another layer's fraction, so alpha = opacity x s, or opacity x
                    // (1 - s) when inverted. Example: opacity 1 and a mask of 0.25 give 0.25, or
                    // 0.75 inverted.
                    const double mask = s[static_cast<std::size_t>(*l.mask)];
                    alpha *= l.mask_invert ? 1.0 - mask : mask;
                }
                // A layer at zero alpha changes neither colour nor height, so the rest of its work
                // is skipped.
                if (alpha <= 0.0) continue;
                const Rgb lc = colour_of(k);
                // Colour is updated before height, so a height-max layer is compared with the
                // composite height from before this layer raises it.
                if (l.target != LayerTarget::Height) {
                    if (l.blend == Blend::HeightMax) {
                        // A soft step of width kHeightMaxSoftness centred where the layer's height
                        // equals the composite's. t is 0.5 at equality, 1 when the layer is at
                        // least 0.02 above, and 0 when at least 0.02 below. Example: a layer at
                        // 0.6 over 0.3 gives t = 1.
                        const double t = clamp01((s[k] - h) / kHeightMaxSoftness + 0.5);
                        for (std::size_t q = 0; q < 3; ++q) c[q] += alpha * t * (lc[q] - c[q]);
                    } else {
                        for (std::size_t q = 0; q < 3; ++q)
                            c[q] += alpha * (clamp01(blend_channel(l.blend, c[q], lc[q])) - c[q]);
                    }
                }
                // Height always blends the layer's fraction s, never its ramp colour. A
                // colour-only layer leaves height unchanged.
                if (l.target != LayerTarget::Colour) h += alpha * (clamp01(blend_channel(l.blend, h, s[k])) - h);
            }
            composite_height[at] = h;
            // A negative from means the composite height; any other value is a layer index into s.
            rough_source[at] = roughness.from < 0 ? h : s[static_cast<std::size_t>(roughness.from)];
            // Border pixels are still composed above because the normal pass needs them as
            // neighbours, but they are not written to the output.
            if (i < 1 || j < 1 || i > out_w || j > out_h) continue;
            const std::size_t o = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(out_w) + static_cast<std::size_t>(i - 1);
            for (std::size_t q = 0; q < 3; ++q) m.base_colour[o * 3 + q] = static_cast<float>(clamp01(c[q]));
            m.height_map[o] = static_cast<float>(h);
            // A look without layers reports its plug-in's raw values; a layered look reports the
            // composite height.
            images.value[o] = count == 1 ? values[0][at] : static_cast<float>(h);
            images.base_value[o] = values[0][at];
        }
    // Roughness and the normal, once every pixel's composite height is known.
    const double strength = setting.normal_map.strength;
    // Runs only after the first pass has finished, because each normal reads the composite heights
    // of all four neighbours.
    for (int j = 1; j <= out_h; ++j)
        for (int i = 1; i <= out_w; ++i) {
            const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i);
            const std::size_t o = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(out_w) + static_cast<std::size_t>(i - 1);
            // Example: lo 0.2, hi 0.6 and a source of 0.25 give 0.2 + 0.4 x 0.25 = 0.3.
            m.roughness[o] = static_cast<float>(clamp01(roughness.lo + (roughness.hi - roughness.lo) * rough_source[at]));
            // Row j - 1 lies above row j: texture y grows up the image.
            const double dx = (composite_height[at + 1] - composite_height[at - 1]) / (2.0 * pixel_x);
            const double dy = (composite_height[at - static_cast<std::size_t>(width)] -
                               composite_height[at + static_cast<std::size_t>(width)]) / (2.0 * pixel_y);
            // The bump is the slope scaled into a height field of kHeightDepth; the strength is
            // applied only when the normal is made.
            const Float3 bump{static_cast<float>(kHeightDepth * dx), static_cast<float>(kHeightDepth * dy), 0.0f};
            images.bump[o] = bump;
            const Float3 n = tangent_normal(bump, strength);
            m.normal[o * 3 + 0] = n.x;
            m.normal[o * 3 + 1] = n.y;
            m.normal[o * 3 + 2] = n.z;
        }
    return images;
}

LookImages render_look(Renderer& base, const RenderSetting& setting, LayerPlugins& plugins, const LookWarning& warn,
                       std::stop_token stop) {
    // Start time for time_used, so every layer's request counts the time spent on the layers
    // rendered before it.
    const auto started = std::chrono::steady_clock::now();
    // Layers whose plug-in resolves to the base's file reuse the base renderer instead of opening
    // it again.
    plugins.add(base);
    RenderRequest plain = setting.request();
    if (plain.params.empty()) plain.params = base.default_params();
    check_request(plain, base.info().params.size());
    // The window actually produced; grown by two in each direction, it is the grid size that
    // compose_layers receives.
    const Window out = output_window(plain);
    const int width = setting.width + 2, height = setting.height + 2;
    // Two pixels are kept in reserve for the border that every layer is rendered with.
    if (setting.width > kMaxTiledSide - 2 || setting.height > kMaxTiledSide - 2)
        throw RenderError("the image is too large for a look's layers");

    // Every layer over the grown grid: the output window and a pixel around it.
    const auto layer_request = [&](const Region& region, float z, int subtype, ParamValues params) {
        // Starts from the plain request, so settings not replaced below, such as threads and seed,
        // are the same for every layer.
        RenderRequest r = plain;
        r.width = width;
        r.height = height;
        // Grown by the full image's pixel size, so every layer pixel lines up with an output
        // pixel.
        r.region = grown(region, setting.width, setting.height);
        r.z = z;
        r.subtype = subtype;
        r.params = std::move(params);
        // In the grown image pixel p is the output's pixel p - 1, so starting at out.x and taking
        // two more pixels gives the window plus one pixel on each side.
        r.crop = Window{out.x, out.y, out.width + 2, out.height + 2};
        // The layers' own normals are not kept: compose_layers derives the normal from the
        // composite height.
        r.normal_from = NormalSource::Analytic;
        r.normals = RenderRequest::Normals::Drop;
        r.progress = {};
        r.stop = stop;
        // With a time limit set, each layer is told the time already spent, so the limit covers
        // all the layers together.
        r.time_used = setting.time_limit > 0.0
                          ? std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                          : 0.0;
        return r;
    };
    std::vector<std::vector<float>> values;
    ParamValues base_params = plain.params;
    // Wraps are set only on this copy of the parameters; plain keeps its own.
    if (setting.tileable.value_or(false)) set_wraps(base.info(), base_params);
    // The base is rendered first and stored at index 0, as compose_layers expects.
    values.push_back(render_supersampled(base.engine(), layer_request(setting.region, setting.z, setting.subtype,
                                                                      base_params),
                                         setting.aa)
                         .value);
    for (const LookLayer& layer : setting.layers) {
        Renderer& r = plugins.get(layer.plugin);
        // Makes the layer's stored sub-type and parameters into ones for its own plug-in.
        Look look = layer_look(layer, r.info(), r.default_params(), warn);
        if (setting.tileable.value_or(false)) set_wraps(r.info(), look.params);
        values.push_back(
            render_supersampled(r.engine(), layer_request(layer_region(setting.region, layer), layer.z, look.subtype,
                                                          std::move(look.params)),
                                setting.aa)
                .value);
    }
    // Pixel size comes from the look's region and the full image, not from the layer regions, so
    // normal slopes are in the look's texture units.
    const double pixel_x = (setting.region.x1 - setting.region.x0) / static_cast<double>(setting.width);
    const double pixel_y = (setting.region.y1 - setting.region.y0) / static_cast<double>(setting.height);
    return compose_layers(setting, values, out.width + 2, out.height + 2, pixel_x, pixel_y);
}

// A layered look's base colour as an sRGB PNG (8 or 16 bits), or, as OpenEXR, its composite height in "Y" with
// the linear colour in "R", "G", "B".
Bytes encode_look_image(const LookImages& images, ImageFormat format, int bit_depth, const ExrEncoding& exr,
                        int threads) {
    const MaterialImages& m = images.material;
    Bytes bytes;
    MemorySink sink(bytes);
    const std::size_t pixels = static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height);
    // EXR holds four channels: linear colour plus images.value, which for a look without layers is
    // the base's raw values.
    if (format == ImageFormat::Exr) {
        std::vector<float> interleaved(pixels * 4);
        for (std::size_t k = 0; k < pixels; ++k) {
            interleaved[k * 4 + 0] = m.base_colour[k * 3 + 0];
            interleaved[k * 4 + 1] = m.base_colour[k * 3 + 1];
            interleaved[k * 4 + 2] = m.base_colour[k * 3 + 2];
            interleaved[k * 4 + 3] = images.value[k];
        }
        ExrStream stream(sink, ExrFormat{m.width, m.height, {"R", "G", "B", "Y"}, exr.half, exr.compression}, threads);
        // Every row is written in a single call.
        stream.write_rows(interleaved.data(), m.height);
        stream.finish();
        return bytes;
    }
    // PNG holds three channels, so the composite height is not stored.
    PngStream png(sink, PngFormat{m.width, m.height, 3, bit_depth}, threads);
    std::vector<unsigned char> row(png.row_bytes());
    for (int j = 0; j < m.height; ++j) {
        unsigned char* out = row.data();
        for (int i = 0; i < m.width * 3; ++i) {
            const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(m.width) * 3 + static_cast<std::size_t>(i);
            // Each sample is clamped to 0..1 and converted from linear light to sRGB, then packed
            // at bit_depth.
            put_sample(out, linear_to_srgb(std::clamp(static_cast<double>(m.base_colour[at]), 0.0, 1.0)), bit_depth);
        }
        // Writes one row at a time, so only a single row buffer is needed.
        png.write_rows(row.data(), 1);
    }
    png.finish();
    return bytes;
}

MaterialImages render_look_material(Renderer& base, const RenderSetting& setting, LayerPlugins& plugins,
                                    const LookWarning& warn) {
    // Keeps only the material; the value, bump and base_value images are dropped, and this call
    // has no stop token.
    return render_look(base, setting, plugins, warn).material;
}

}  // namespace texhost

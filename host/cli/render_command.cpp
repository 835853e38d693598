// texhost render PLUGIN -o FILE: one plug-in, one parameter set, one image (and optionally its normal map).
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/image/image_io.h"
#include "host/image/image_writer.h"
#include "host/look/presets.h"
#include "host/worker/render_worker.h"

namespace texhost::cli {

namespace {

struct RenderOptions {
    std::string plugin;
    std::string output;
    std::string size = "512x512";
    std::string region;
    float z = 0.0f;
    std::string subtype;  // empty: the look's, else 0
    std::vector<std::string> params;
    std::string normal_map;
    bool tileable = false;
    int threads = 0;
    double time_limit = 0.0;
    uint32_t seed = 0;  // CLI11 takes "-1" for a 64-bit unsigned option (as 2^64 - 1); for this one it refuses it
    std::string crop;
    std::string exr_compression = "zip";
    bool half = false;
    bool quiet = false;
    int bit_depth = 8;
    std::string value_range;
    std::string ramp;
    std::string normal_from;  // empty: the look's, else height
    std::optional<double> normal_strength;
    std::string preset;
    std::string params_file;
    std::string save_params;
    bool normal_y_down = false;
    bool no_antialias = false;
};

void warn(const RenderOptions& o, const std::string& message) {
    if (!o.quiet) std::cerr << "texhost: warning: " << message << '\n';
}

// The look --preset and --params ask for, if any: --params FILE reads a look file (the one look in it, or the one
// --preset names); --preset alone picks one of the plug-in's shipped presets.
std::optional<Look> chosen_look(const RenderOptions& o, const std::filesystem::path& plugin, const PluginInfo& info,
                                const ParamValues& defaults, const LookWarning& warn) {
    if (o.params_file.empty() && o.preset.empty()) return std::nullopt;
    const std::vector<Look> looks = o.params_file.empty() ? plugin_presets(plugin, info, defaults, warn)
                                                          : read_looks(o.params_file, info, defaults, warn);
    std::string names;
    for (const Look& l : looks) names += (names.empty() ? "" : ", ") + quoted_name(l.name);
    const std::string where = o.params_file.empty() ? quoted_name(info.display_name) : texhost::quoted(std::filesystem::path(o.params_file));
    if (looks.empty()) throw UsageError(where + " has no presets");
    if (o.preset.empty()) {
        if (looks.size() > 1) throw UsageError(where + " holds " + std::to_string(looks.size()) + " looks: choose one with --preset (" + names + ")");
        return looks.front();
    }
    if (const Look* l = find_look(looks, o.preset)) return *l;
    throw UsageError("no preset " + quoted_name(o.preset) + " in " + where + " (presets: " + names + ")");
}

void run_render(const RenderOptions& o) {
    remove_temporaries_on_signals();
    // The plug-in runs in a worker process: a crash, a hang or an exit inside it is reported as one line naming it.
    Renderer renderer(resolve_plugin(o.plugin), worker_process_options());
    const PluginInfo& info = renderer.info();

    // The look: a preset, or a look file's entry, as the starting point that the other options change.
    const ParamValues defaults = renderer.default_params();
    const auto look_warning = [&](const std::string& m) { warn(o, m); };
    std::optional<Look> look;
    try {
        look = chosen_look(o, renderer.path(), info, defaults, look_warning);
    } catch (const LookError& e) {
        throw UsageError(e.what());
    }

    // Everything the user typed is checked before the render starts, the outputs included.
    RenderRequest request;
    parse_size(o.size, &request.width, &request.height, !o.crop.empty());
    if (look && look->region) request.region = *look->region;
    if (!o.region.empty()) request.region = parse_region(o.region);
    if (!std::isfinite(o.z)) throw UsageError("bad --z: it must be a finite number");
    request.z = o.z;
    if (o.threads < 0) throw UsageError("bad --threads " + std::to_string(o.threads) + ": 0 (all cores) or more");
    request.threads = o.threads;
    if (!(o.time_limit >= 0.0) || !std::isfinite(o.time_limit))
        throw UsageError("bad --time-limit: 0 (no limit) or a number of seconds");
    request.time_limit = o.time_limit;
    request.seed = o.seed;
    if (!o.crop.empty()) request.crop = parse_crop(o.crop);
    request.antialias = !o.no_antialias;

    try {
        request.subtype = !o.subtype.empty() ? parse_subtype(info, o.subtype) : look ? look->subtype : 0;
    } catch (const ParamError& e) {
        throw UsageError(printable(e.what()));
    }
    const int named = static_cast<int>(info.subtypes.size());
    if (request.subtype < 0 || request.subtype >= std::max(named, 1))
        warn(o, "sub-type index " + std::to_string(request.subtype) + " is not one of " + printable(info.display_name) +
                    "'s sub-types (" + (named ? "0 to " + std::to_string(named - 1) : std::string("it has none")) +
                    "); it is passed on unchanged");

    request.params = look ? look->params : defaults;
    if (o.tileable) {
        const bool x = set_switch(info, "Wrap X", true, request.params);
        const bool y = set_switch(info, "Wrap Y", true, request.params);
        if (!x || !y) warn(o, printable(info.display_name) + " has no \"Wrap X\" and \"Wrap Y\" switches; --tileable does nothing");
    }
    apply_assignments(info, o.params, request.params, [&](const std::string& m) { warn(o, m); }, o.plugin);

    ValueEncoding value_encoding;
    if (o.bit_depth != 8 && o.bit_depth != 16) throw UsageError("bad --bit-depth " + std::to_string(o.bit_depth) + ": 8 or 16");
    value_encoding.bit_depth = o.bit_depth;
    if (look && look->value_range) {
        value_encoding.lo = (*look->value_range)[0];
        value_encoding.hi = (*look->value_range)[1];
    }
    if (!o.value_range.empty()) parse_range(o.value_range, &value_encoding.lo, &value_encoding.hi);
    if (look && look->ramp) value_encoding.ramp = look->ramp;
    if (!o.ramp.empty() && iequals(trim(o.ramp), "none")) {
        value_encoding.ramp.reset();
    } else if (!o.ramp.empty()) {
        try {
            value_encoding.ramp = Ramp::parse(o.ramp);
        } catch (const RampError& e) {
            throw UsageError(std::string("bad --ramp: ") + e.what());
        }
    }
    NormalMapEncoding normal_encoding;
    if (look && look->normal_strength) normal_encoding.strength = *look->normal_strength;
    if (o.normal_strength) {
        if (!std::isfinite(*o.normal_strength)) throw UsageError("bad --normal-strength: it must be a finite number");
        normal_encoding.strength = *o.normal_strength;
    }
    normal_encoding.y_down = o.normal_y_down;
    normal_encoding.bit_depth = o.bit_depth;

    ExrEncoding exr;
    try {
        exr.compression = parse_exr_compression(o.exr_compression);
    } catch (const ImageError& e) {
        throw UsageError(std::string("bad --exr-compression: ") + e.what());
    }
    exr.half = o.half;

    const ImageFormat value_format = format_for(o.output);
    check_writable(o.output);
    // Options that would do nothing are said to do nothing, rather than silently ignored.
    if (value_format == ImageFormat::Exr && o.bit_depth != 8)
        warn(o, "--bit-depth applies to PNG images; " + texhost::quoted(std::filesystem::path(o.output)) + " is OpenEXR (" +
                    (o.half ? "16" : "32") + "-bit float)");
    const bool any_exr =
        value_format == ImageFormat::Exr || (!o.normal_map.empty() && format_for(o.normal_map) == ImageFormat::Exr);
    if (!any_exr && (o.half || o.exr_compression != RenderOptions{}.exr_compression))
        warn(o, std::string(o.half ? "--half" : "--exr-compression") +
                    " applies to OpenEXR images, and no .exr file is written");
    if (o.normal_map.empty() && (o.normal_y_down || o.normal_strength))
        warn(o, std::string(o.normal_y_down ? "--normal-y-down" : "--normal-strength") +
                    " shapes the normal map, but no --normal-map is written");
    if (!o.normal_map.empty()) {
        format_for(o.normal_map);
        check_writable(o.normal_map);
        std::error_code ec;
        if (std::filesystem::weakly_canonical(o.normal_map, ec) == std::filesystem::weakly_canonical(o.output, ec))
            throw UsageError("-o and --normal-map name the same file");
    }
    // Normals are worked out when they are written: for a normal map, and for an OpenEXR image when "Analytic
    // BumpMp" asks for them.
    std::optional<NormalSource> named_source = look && look->normal_from ? look->normal_from : NormalSource::Height;
    if (!o.normal_from.empty()) named_source = normal_source_named(o.normal_from);
    if (!named_source) throw UsageError("bad --normal-from '" + printable(o.normal_from) + "': height or analytic");
    const NormalSource source = *named_source;
    const std::optional<int> bump = bump_slot(info);
    const bool bump_on = bump && request.params[static_cast<std::size_t>(*bump)].i != 0;
    if (!o.normal_map.empty() && source == NormalSource::Analytic && !bump_on)
        throw UsageError("--normal-map --normal-from analytic needs the plug-in's bump normal: \"Analytic BumpMp\" is off");
    if (source == NormalSource::Height && (!o.normal_map.empty() || (bump_on && format_for(o.output) == ImageFormat::Exr)))
        request.normal_from = NormalSource::Height;
    if (!o.save_params.empty()) {
        check_writable(o.save_params);
        std::error_code ec;
        for (const std::string& image : {o.output, o.normal_map})
            if (!image.empty() &&
                std::filesystem::weakly_canonical(o.save_params, ec) == std::filesystem::weakly_canonical(image, ec))
                throw UsageError("--save-params names the same file as an image");
    }
    Window out;
    try {
        out = output_window(request);
    } catch (const RenderError& e) {
        throw UsageError(std::string("bad --crop: ") + e.what());
    }

    // The files are written band by band while the render runs, and renamed into place together at the end. An
    // OpenEXR value image holds the normals whenever the render works them out.
    const bool needs_normals = !o.normal_map.empty() || (value_format == ImageFormat::Exr && bump_on);
    request.normals = needs_normals ? RenderRequest::Normals::Keep : RenderRequest::Normals::Drop;
    ImageSpec value_spec;
    value_spec.format = value_format;
    value_spec.width = out.width;
    value_spec.height = out.height;
    value_spec.value = value_encoding;
    value_spec.exr = exr;
    value_spec.exr_normals = needs_normals;
    std::vector<std::pair<std::filesystem::path, ImageSpec>> files{{o.output, value_spec}};
    if (!o.normal_map.empty()) {
        ImageSpec normal_spec = value_spec;
        normal_spec.kind = ImageSpec::Kind::NormalMap;
        normal_spec.format = format_for(o.normal_map);
        normal_spec.normal = normal_encoding;
        files.emplace_back(o.normal_map, normal_spec);
    }
    const int threads = o.threads == 0 ? available_cores() : o.threads;
    ImageFiles writer(files, threads);
    // The look of this render, in the form --params reads back: put in place with the images, or not at all.
    if (!o.save_params.empty()) {
        Look saved_look;
        saved_look.name = look ? look->name : std::filesystem::path(o.output).stem().string();
        if (look) saved_look.description = look->description;
        saved_look.subtype = request.subtype;
        saved_look.params = request.params;
        saved_look.ramp = value_encoding.ramp;
        if (value_encoding.lo != 0.0 || value_encoding.hi != 1.0)
            saved_look.value_range = std::array<double, 2>{value_encoding.lo, value_encoding.hi};
        saved_look.region = request.region;
        saved_look.normal_from = source;
        if (normal_encoding.strength != 1.0) saved_look.normal_strength = normal_encoding.strength;
        const std::string text = json_text(looks_file_json(info, {saved_look}, defaults));
        writer.commit_with(stage_file(o.save_params, Bytes(text.begin(), text.end())));
    }

    const bool chatty = !o.quiet && stderr_is_terminal();
    std::optional<ProgressBar> bar;
    if (chatty) {
        bar.emplace("rendering " + printable(info.display_name));
        request.progress = [&bar](const RenderProgress& p) { bar->update(p); };
    }
    const RenderStats stats = renderer.render(request, writer);
    bar.reset();

    if (chatty) {
        char timing[64];
        std::snprintf(timing, sizeof timing, "%.2f s", stats.seconds);
        std::cerr << "texhost: wrote " << printable(o.output) << (o.normal_map.empty() ? "" : " and " + printable(o.normal_map))
                  << " (" << stats.width << "x" << stats.height << ", " << stats.threads_used
                  << (stats.threads_used == 1 ? " thread, " : " threads, ") << timing << ")\n";
    }
}

}  // namespace

void add_render_command(CLI::App& app) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* cmd = app.add_subcommand("render", "Render a plug-in to a PNG or OpenEXR image, and a normal map");
    cmd->footer(
        "Pixel centres are sampled; row 0 is the top of the image (the largest y). The default region is the\n"
        "square from -1 to 1 on x and y at z = 0: one period of the noise wrap, so with --tileable the image tiles\n"
        "seamlessly. Each call gets one pixel's extent as its offset vectors, so \"OSA\" anti-aliases.\n"
        "Every worker thread has a private instance of the plug-in and its own random generator; every image,\n"
        "oversampled or not, depends on --seed alone (default 0), never on --threads, and --crop renders exactly\n"
        "those pixels of the full image. The files are written while the render runs.\n\n"
        "Example: texhost render masontex -o bricks.png --subtype Tile -p \"Space width=0.05\" --normal-map n.png");
    cmd->add_option("PLUGIN", o->plugin, "Plug-in file, or a bare name such as masontex")->required();
    cmd->add_option("-o,--output", o->output, "Output image: .png (grey value) or .exr (float value, and the normal "
                                              "as N.X, N.Y, N.Z when \"Analytic BumpMp\" is on)")
        ->required();
    cmd->add_option("--size", o->size, "Image size WxH, or N for N x N")->capture_default_str();
    cmd->add_option("--region", o->region, "Texture-space rectangle X0,Y0,X1,Y1 (default -1,-1,1,1)");
    cmd->add_option("--z", o->z, "The z of the texture-space plane")->capture_default_str();
    cmd->add_option("--subtype", o->subtype, "Sub-type by name or index (default: the look's, else 0)");
    cmd->add_option("--preset", o->preset,
                    "Start from a named look: one of the plug-in's presets (texhost info lists them), or of the "
                    "--params file; the other options change it");
    cmd->add_option("--params", o->params_file, "Start from the look in a look file (the form --save-params writes)");
    cmd->add_option("--save-params", o->save_params,
                    "Also write the look of this render (sub-type, parameters, ramp, range, region, normals) as a "
                    "look file for --params");
    cmd->add_option("-p,--param", o->params,
                    "Parameter NAME=VALUE by display name (see texhost info), e.g. -p \"Noise Depth=4\" "
                    "-p \"Hard Noise=on\"; repeatable. \"#N=VALUE\" sets slot N");
    cmd->add_option("--normal-map", o->normal_map,
                    "Also write the bump normal as a tangent-space normal map: .png (+Y up, flat = 128,128,255) or "
                    ".exr (the unit vector in float R, G, B)");
    cmd->add_flag("--tileable", o->tileable, "Turn \"Wrap X\" and \"Wrap Y\" on");
    cmd->add_option("--threads", o->threads,
                    "Worker threads, and encoder threads (0 = every core). At most one per band of 16 rows and one "
                    "per core: " + std::to_string(available_cores()) + " here")
        ->capture_default_str();
    cmd->add_option("--time-limit", o->time_limit,
                    "Seconds the render may take (0 = no limit); past it the plug-in is stopped, and the render fails")
        ->capture_default_str();
    cmd->add_option("--seed", o->seed,
                    "Seed of the oversampling jitter, 0 to 4294967295: each run of 64 pixels of a row draws from "
                    "srand(a mix of the seed, its column and row)")
        ->capture_default_str();
    cmd->add_option("--crop", o->crop,
                    "Render only the pixel window X,Y,W,H of the full --size image (the same pixels as in the full "
                    "render, for tiles rendered apart)");
    cmd->add_option("--exr-compression", o->exr_compression, "OpenEXR compression: " + exr_compression_names())
        ->capture_default_str();
    cmd->add_flag("--half", o->half, "OpenEXR channels as 16-bit floats instead of 32-bit ones");
    cmd->add_flag("-q,--quiet", o->quiet, "No progress bar, summary or warnings");
    cmd->add_option("--bit-depth", o->bit_depth, "PNG bits per sample: 8 or 16")->capture_default_str();
    cmd->add_option("--value-range", o->value_range, "Values LO,HI shown black to white in a PNG (default 0,1)");
    cmd->add_option("--ramp", o->ramp,
                    "Colour: map the value (after --value-range) through a colour ramp, a name (grey, sepia, heat, "
                    "brick, ...) or stops \"POS:#RRGGBB,POS:#RRGGBB,...\"; RGB PNG, R, G, B in OpenEXR; \"none\" for "
                    "grey when the look has a ramp");
    cmd->add_option("--normal-from", o->normal_from,
                    "Normals from the value as a height field (height: its slope, from extra evaluations of the "
                    "plug-in; the default) or the plug-in's own bump normal as a host receives it (analytic)");
    cmd->add_option("--normal-strength", o->normal_strength,
                    "Scale of the normal map's tilt (default: the look's, else 1)");
    cmd->add_flag("--normal-y-down", o->normal_y_down, "Normal map with green growing down the image");
    cmd->add_flag("--no-antialias", o->no_antialias, "Pass no offset vectors: one sample at each pixel centre");
    cmd->callback([o] { run_render(*o); });
}

}  // namespace texhost::cli

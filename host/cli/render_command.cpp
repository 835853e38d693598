// texhost render PLUGIN -o FILE: one plug-in, one parameter set, one image (and optionally its normal map); or,
// with --material DIR, the material set of the look (host/material/material_writer.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/image/image_io.h"
#include "host/image/image_writer.h"
#include "host/look/presets.h"
#include "host/material/material_writer.h"
#include "host/material/single_look.h"
#include "host/material/compose.h"
#include "host/render/supersample.h"
#include "host/worker/child.h"

namespace texhost::cli {

namespace {

struct RenderOptions {
    std::string plugin;
    std::string output;
    std::vector<std::string> params;
    std::string normal_map;
    bool tileable = false;
    std::string exr_compression = "zip";
    bool half = false;
    bool quiet = false;
    std::string preset;
    std::string params_file;
    std::string save_params;
    std::string material;
    bool no_antialias = false;
    // The options of the render setting's key table (--size, --region, --value-range ...).
    SettingOptions setting;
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

// The material set's folder and the look file beside it. A material set is its own output: -o and --normal-map
// are refused with it (the set holds the image and the normal map already).
void check_material_outputs(const RenderOptions& o) {
    if (!o.output.empty() || !o.normal_map.empty())
        throw UsageError(std::string(o.output.empty() ? "--normal-map" : "-o") +
                         " is not taken with --material (the material set holds its images)");
    // Whether DirectX's map is written decides the names, and is read later with the other options: check the
    // larger set.
    MaterialOptions every_file;
    every_file.normal = NormalConvention::DirectX;
    check_material_folder(o.material, every_file);
    if (!o.save_params.empty()) {
        for (const std::string& name : material_file_names(every_file))
            if (resolved_target(o.save_params) == resolved_target(std::filesystem::path(o.material) / name))
                throw UsageError("--save-params names a file of the material set");
        check_writable(o.save_params);
    }
}

// The files the render writes, checked before the plug-in is even loaded: each can be written (a regular file or a
// new one, in a writable folder) and no two name the same file. Names are compared by the file each one finally
// names, links followed even where they dangle: "-o v.png --normal-map vl.png" with vl.png a link to v.png is
// refused whether v.png exists yet or not.
void check_outputs(const RenderOptions& o) {
    if (!o.material.empty()) {
        check_material_outputs(o);
        return;
    }
    if (o.output.empty()) throw UsageError("--output is required (or --material DIR for a material set)");
    check_writable(o.output);
    format_for(o.output);
    if (!o.normal_map.empty()) {
        check_writable(o.normal_map);
        format_for(o.normal_map);
        if (resolved_target(o.normal_map) == resolved_target(o.output))
            throw UsageError("-o and --normal-map name the same file");
    }
    if (!o.save_params.empty()) {
        check_writable(o.save_params);
        for (const std::string& image : {o.output, o.normal_map})
            if (!image.empty() && resolved_target(o.save_params) == resolved_target(image))
                throw UsageError("--save-params names the same file as an image");
    }
}

// The setting of this render: the look as the starting point, then every option the user typed, each checked
// before the render starts.
RenderSetting chosen_setting(const RenderOptions& o, const PluginInfo& info, const ParamValues& defaults,
                             const std::optional<Look>& look) {
    const auto warning = [&](const std::string& m) { warn(o, m); };
    RenderSetting setting;
    setting.params = defaults;
    if (look) setting.apply(*look);
    if (o.tileable || setting.tileable.value_or(false)) {
        const bool x = set_switch(info, "Wrap X", true, setting.params);
        const bool y = set_switch(info, "Wrap Y", true, setting.params);
        if (!x || !y) warn(o, printable(info.display_name) + " has no \"Wrap X\" and \"Wrap Y\" switches; --tileable does nothing");
    }
    o.setting.apply(setting, &info);
    // Two names of one choice must not disagree.
    if (o.setting.given(Setting::NormalYDown) && o.setting.given(Setting::NormalConvention) && !setting.normal_map.y_down)
        throw UsageError("--normal-y-down and --normal-convention opengl contradict each other");
    if (o.no_antialias) setting.antialias = false;
    setting.validate(info, warning);
    apply_assignments(info, o.params, setting.params, warning, o.plugin);
    // A region the user did not give (the default square, or the look's) keeps the texture's aspect in an image
    // that is not square, unless the image is to tile along the side that would be cut.
    if (!o.setting.given(Setting::Region)) {
        bool stretched = false;
        setting.region = unchosen_region(setting.region, setting.width, setting.height, info, setting.params, &stretched);
        if (stretched)
            warn(o, "the " + std::to_string(setting.width) + "x" + std::to_string(setting.height) +
                        " image is stretched to hold the whole region on both sides, so that its wrapped noise "
                        "tiles (give --region to choose what it shows)");
    }
    return setting;
}

// Options that would do nothing are said to do nothing, rather than silently ignored: each output option that no
// file of this render uses gets its own warning.
void warn_idle_options(const RenderOptions& o, const RenderSetting& setting, ImageFormat value_format, bool bump_on) {
    const bool normal_map = !o.normal_map.empty();
    const bool normal_exr = normal_map && format_for(o.normal_map) == ImageFormat::Exr;
    const bool any_exr = value_format == ImageFormat::Exr || normal_exr;
    const bool any_png = value_format == ImageFormat::Png || (normal_map && !normal_exr);
    const std::string value_file = texhost::quoted(std::filesystem::path(o.output));
    if (!any_png && o.setting.given(Setting::BitDepth))
        warn(o, "--bit-depth applies to PNG images; " + value_file + " is OpenEXR (" + (o.half ? "16" : "32") +
                    "-bit float)" + (normal_map ? " and so is the normal map" : ""));
    if (!any_exr && o.half) warn(o, "--half applies to OpenEXR images, and no .exr file is written");
    if (!any_exr && o.exr_compression != RenderOptions{}.exr_compression)
        warn(o, "--exr-compression applies to OpenEXR images, and no .exr file is written");
    if (value_format == ImageFormat::Exr && !setting.value.ramp && o.setting.given(Setting::ValueRange))
        warn(o, "--value-range shapes PNG images and ramp colours; " + value_file +
                    " holds the values as they are, and has no --ramp");
    if (!normal_map) {
        for (const Setting s : {Setting::NormalYDown, Setting::NormalConvention, Setting::NormalStrength})
            if (o.setting.given(s))
                warn(o, shown_key(setting_key(s), kCommandLine) + " shapes the normal map, but no --normal-map is written");
        // Normals are worked out for a normal map, and for an OpenEXR image of a plug-in that returns its own.
        if (o.setting.given(Setting::NormalFrom) && !(value_format == ImageFormat::Exr && bump_on))
            warn(o, "--normal-from chooses the normals of a normal map or of an OpenEXR image's N channels, and this "
                    "render writes neither");
    }
}

// --seed does something only when the plug-in oversamples with jitter: say so when it cannot, and name the seeds
// that do change the picture.
void warn_idle_seed(const RenderOptions& o, const PluginInfo& info, const RenderSetting& setting) {
    if (!o.setting.given(Setting::Seed)) return;
    const std::optional<int> osa = osa_slot(info);
    const int samples = osa ? setting.params[static_cast<std::size_t>(*osa)].i : 1;
    std::string why;
    if (!osa) why = printable(info.display_name) + " has no \"OSA\" and takes one sample a pixel";
    else if (samples <= 1) why = "\"OSA\" is " + std::to_string(samples) + " (set -p \"OSA=4\" to oversample)";
    else if (!setting.antialias) why = "--no-antialias passes no pixel extent to jitter across";
    if (why.empty()) return;
    const ParamInfo* noise_seed = info.find_param("Seed");
    warn(o, "--seed changes nothing here: it seeds the jitter of \"OSA\" oversampling, and " + why + "; " +
                (noise_seed && noise_seed->kind == ParamKind::Integer
                     ? "the noise's own seed is the parameter \"Seed\" (-p \"Seed=N\", 0 to 255)"
                     : "another part of the noise is shown by --z"));
}

// The image files of the render and how each is encoded: the value image, and the normal map when asked for.
std::vector<std::pair<std::filesystem::path, ImageSpec>> output_files(const RenderOptions& o,
                                                                      const RenderSetting& setting,
                                                                      const ExrEncoding& exr, const Window& out,
                                                                      bool needs_normals) {
    ImageSpec value_spec;
    value_spec.format = format_for(o.output);
    value_spec.width = out.width;
    value_spec.height = out.height;
    value_spec.value = setting.value;
    value_spec.exr = exr;
    value_spec.exr_normals = needs_normals;
    std::vector<std::pair<std::filesystem::path, ImageSpec>> files{{o.output, value_spec}};
    if (!o.normal_map.empty()) {
        ImageSpec normal_spec = value_spec;
        normal_spec.kind = ImageSpec::Kind::NormalMap;
        normal_spec.format = format_for(o.normal_map);
        normal_spec.normal = setting.normal_map;
        files.emplace_back(o.normal_map, normal_spec);
    }
    return files;
}

// The look's material set: the render in memory, with height normals unless the setting asks for the plug-in's
// own, turned into a material's channels and written as one set (with the look file when asked for).
void render_material(const RenderOptions& o, Renderer& renderer, const RenderSetting& setting, RenderRequest request,
                     const RendererOptions& engine_options, const std::optional<Look>& look,
                     const ParamValues& defaults) {
    const PluginInfo& info = renderer.info();
    for (const auto& [given, name] : {std::pair{o.half, "--half"}, std::pair{o.setting.given(Setting::BitDepth), "--bit-depth"},
                                      std::pair{o.exr_compression != RenderOptions{}.exr_compression, "--exr-compression"}})
        if (given) warn(o, std::string(name) + " does nothing with --material: the set's formats are fixed");
    const std::optional<int> bump = bump_slot(info);
    const bool bump_on = bump && request.params[static_cast<std::size_t>(*bump)].i != 0;
    if (setting.normal_from == NormalSource::Analytic && !bump_on)
        throw UsageError("--material --normal-from analytic needs the plug-in's bump normal: \"Analytic BumpMp\" is off");
    request.normal_from = setting.normal_from;
    request.normals = RenderRequest::Normals::Keep;
    try {
        output_window(request);
    } catch (const RenderError& e) {
        throw UsageError(std::string("bad --crop: ") + e.what());
    }

    const bool chatty = !o.quiet && stderr_is_terminal();
    std::optional<ProgressBar> bar;
    if (chatty) {
        bar.emplace("rendering " + printable(info.display_name));
        request.progress = [&bar](const RenderProgress& p) { bar->update(p); };
    }
    const auto started = std::chrono::steady_clock::now();
    // A layered look is composed from its layers' renders; a look of one plug-in is its own render, with the
    // look's anti-aliasing.
    std::optional<MaterialImages> composed;
    RenderResult result;
    if (!setting.layers.empty()) {
        LayerPlugins plugins([](const std::string& name) { return resolve_plugin(name); }, engine_options);
        try {
            composed = render_look_material(renderer, setting, plugins, [&](const std::string& m) { warn(o, m); });
        } catch (const LookError& e) {
            throw UsageError(e.what());
        }
    } else {
        result = render_supersampled(renderer.engine(), request, setting.aa);
    }
    bar.reset();

    MaterialOptions options;
    options.name = look ? look->name : info.display_name;
    options.normal = setting.normal_map.y_down ? NormalConvention::DirectX : NormalConvention::OpenGl;
    options.threads = setting.threads == 0 ? available_cores() : setting.threads;
    std::vector<StagedFile> extras;
    if (!o.save_params.empty()) {
        const Look saved_look = setting.to_look(options.name, look ? look->description : std::string());
        const std::string text = json_text(looks_file_json(info, {saved_look}, defaults));
        extras.push_back(stage_file(o.save_params, Bytes(text.begin(), text.end())));
    }
    std::vector<StagedFile*> with;
    for (StagedFile& f : extras) with.push_back(&f);
    write_material(o.material,
                   composed ? std::move(*composed) : single_look_material(result, setting.value, setting.normal_map.strength),
                   options, with);
    if (chatty) {
        char timing[64];
        std::snprintf(timing, sizeof timing, "%.2f s",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        std::cerr << "texhost: wrote the material set " << quoted(std::filesystem::path(o.material)) << " ("
                  << setting.width << "x" << setting.height << ", " << timing << ")\n";
    }
}

// A look with layers: every layer rendered, composed (host/material/compose.h), and the images written together.
void run_layered_render(const RenderOptions& o, Renderer& renderer, const RenderSetting& setting,
                        const RendererOptions& engine_options, const std::optional<Look>& look,
                        const ParamValues& defaults) {
    const auto warning = [&](const std::string& m) { warn(o, m); };
    LayerPlugins plugins([](const std::string& name) { return resolve_plugin(name); }, engine_options);
    LookImages images;
    try {
        images = render_look(renderer, setting, plugins, warning);
    } catch (const LookError& e) {
        throw UsageError(e.what());
    }
    const int threads = setting.threads == 0 ? available_cores() : setting.threads;
    ExrEncoding exr;
    exr.compression = parse_exr_compression(o.exr_compression);
    exr.half = o.half;
    std::vector<StagedFile> staged;
    staged.push_back(stage_file(o.output, encode_look_image(images, format_for(o.output), setting.value.bit_depth, exr, threads)));
    if (!o.normal_map.empty()) {
        const ImageView view{images.material.width, images.material.height, images.value.data(), images.bump.data()};
        staged.push_back(stage_normal_map(o.normal_map, view, setting.normal_map, exr));
    }
    if (!o.save_params.empty()) {
        const Look saved_look = setting.to_look(look ? look->name : std::filesystem::path(o.output).stem().string(),
                                                look ? look->description : std::string());
        const std::string text = json_text(looks_file_json(renderer.info(), {saved_look}, defaults));
        staged.push_back(stage_file(o.save_params, Bytes(text.begin(), text.end())));
    }
    std::vector<StagedFile*> all;
    for (StagedFile& f : staged) all.push_back(&f);
    commit_files(all);
    if (!o.quiet && stderr_is_terminal())
        std::cerr << "texhost: wrote " << printable(o.output) << (o.normal_map.empty() ? "" : " and " + printable(o.normal_map))
                  << " (" << images.material.width << "x" << images.material.height << ", "
                  << setting.layers.size() + 1 << " layers)\n";
}

void run_render(const RenderOptions& o) {
    remove_temporaries_on_signals();
    check_outputs(o);
    // The plug-in runs in a worker process: a crash, a hang or an exit inside it is reported as one line naming it.
    // --time-limit covers the worker's start and the plug-in's loading too: loading may take all of it, the render
    // what is left. (A malformed value is reported with the other options below.)
    RendererOptions engine_options = worker_process_options();
    if (o.setting.given(Setting::TimeLimit)) try {
            const double limit = parse_seconds(o.setting.text(Setting::TimeLimit), "--time-limit");
            if (limit > 0.0) engine_options.load_time_limit = limit;
        } catch (const SettingError&) {
        }
    const auto loading = std::chrono::steady_clock::now();
    Renderer renderer(resolve_plugin(o.plugin), engine_options);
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

    const RenderSetting setting = chosen_setting(o, info, defaults, look);
    RenderRequest request = setting.request();
    if (!o.material.empty()) {
        request.time_used = std::chrono::duration<double>(std::chrono::steady_clock::now() - loading).count();
        render_material(o, renderer, setting, request, engine_options, look, defaults);
        return;
    }
    if (!setting.layers.empty()) {
        warn_idle_options(o, setting, format_for(o.output), false);
        try {
            output_window(setting.request());
        } catch (const RenderError& e) {
            throw UsageError(std::string("bad --crop: ") + e.what());
        }
        run_layered_render(o, renderer, setting, engine_options, look, defaults);
        return;
    }

    ExrEncoding exr;
    try {
        exr.compression = parse_exr_compression(o.exr_compression);
    } catch (const ImageError& e) {
        throw UsageError(std::string("bad --exr-compression: ") + e.what());
    }
    exr.half = o.half;

    const ImageFormat value_format = format_for(o.output);
    // Normals are worked out when they are written: for a normal map, and for an OpenEXR image when "Analytic
    // BumpMp" asks for them.
    const NormalSource source = setting.normal_from;
    const std::optional<int> bump = bump_slot(info);
    const bool bump_on = bump && request.params[static_cast<std::size_t>(*bump)].i != 0;
    warn_idle_options(o, setting, value_format, bump_on);
    warn_idle_seed(o, info, setting);
    if (!o.normal_map.empty() && source == NormalSource::Analytic && !bump_on)
        throw UsageError("--normal-map --normal-from analytic needs the plug-in's bump normal: \"Analytic BumpMp\" is off");
    request.normal_from = NormalSource::Analytic;
    if (source == NormalSource::Height && (!o.normal_map.empty() || (bump_on && value_format == ImageFormat::Exr)))
        request.normal_from = NormalSource::Height;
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
    const int threads = setting.threads == 0 ? available_cores() : setting.threads;
    ImageFiles writer(output_files(o, setting, exr, out, needs_normals), threads);
    // The look of this render, in the form --params reads back: put in place with the images, or not at all.
    if (!o.save_params.empty()) {
        const Look saved_look = setting.to_look(look ? look->name : std::filesystem::path(o.output).stem().string(),
                                                look ? look->description : std::string());
        const std::string text = json_text(looks_file_json(info, {saved_look}, defaults));
        writer.commit_with(stage_file(o.save_params, Bytes(text.begin(), text.end())));
    }

    const bool chatty = !o.quiet && stderr_is_terminal();
    std::optional<ProgressBar> bar;
    if (chatty) {
        bar.emplace("rendering " + printable(info.display_name));
        request.progress = [&bar](const RenderProgress& p) { bar->update(p); };
    }
    request.time_used = std::chrono::duration<double>(std::chrono::steady_clock::now() - loading).count();
    const RenderStats stats = render_supersampled(renderer.engine(), request, setting.aa, writer);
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

void add_render_command(Command& app) {
    auto o = std::make_shared<RenderOptions>();
    Command* cmd = app.add_subcommand("render", "Render a plug-in to a PNG or OpenEXR image, and a normal map");
    cmd->footer(
        "Pixel centres are sampled; row 0 is the top of the image (the largest y). The default region is the\n"
        "square from -1 to 1 on x and y at z = 0: one period of the noise wrap, so with --tileable the image tiles\n"
        "seamlessly. Each call gets one pixel's extent as its offset vectors, so \"OSA\" anti-aliases.\n"
        "A --size that is not square keeps the texture's aspect: the region's extent along the image's shorter side\n"
        "follows the image, around the same centre (512x256 shows -1,-0.5,1,0.5), unless --region is given, or that\n"
        "side wraps (--tileable): then the whole region is stretched over it, so that the image tiles, with a warning.\n"
        "Every worker thread has a private instance of the plug-in and its own random generator; every image,\n"
        "oversampled or not, depends on --seed alone (default 0), never on --threads, and --crop renders exactly\n"
        "those pixels of the full image. The files are written while the render runs. --aa N averages N x N samples\n"
        "per pixel for any plug-in. A layered look (docs/materials.md) writes its base colour (PNG) or its height and\n"
        "colour (OpenEXR), and the normal map of its composite height.\n\n"
        "Three things are called a seed, and each changes something else:\n"
        "  --seed N       the jitter of \"OSA\" oversampling (loomtex, graintex with -p \"OSA=4\" or more): which\n"
        "                 points inside each pixel are sampled. With \"OSA\" 1, or a plug-in without it, it changes\n"
        "                 nothing (texhost warns).\n"
        "  -p \"Seed=N\"    the noise's own seed (veintex, graintex, vaportex): one of 256 variants of the noise, so\n"
        "                 Seed 256 is Seed 0 again.\n"
        "  --z Z          the plane through the 3-D noise: another slice of the same noise (the live page moves z\n"
        "                 for a new pattern).\n\n"
        "\"Pattern\" (loomtex) takes its 3 x 3 weave diagram as text as well as a number: -p \"Pattern=xx./.x./..x\"\n"
        "is 212, the top row first, x where the vertical thread lies on top (texhost info loomtex draws it).\n\n"
        "Example: texhost render masontex -o bricks.png --subtype Tile -p \"Space width=0.05\" --normal-map n.png");
    cmd->add_option("PLUGIN", o->plugin, "Plug-in file, or a bare name such as masontex")->required();
    cmd->add_option("-o,--output", o->output, "Output image: .png (grey value) or .exr (float value, and the normal "
                                              "as N.X, N.Y, N.Z when \"Analytic BumpMp\" is on)");
    cmd->add_option("--material", o->material,
                    "Write the look as a material set into this folder (made if missing) instead of -o: base "
                    "colour, height, roughness and normal maps, a glTF plane and a MaterialX document "
                    "(docs/materials.md)");
    o->setting.add(cmd, Setting::Size, "Image size WxH, or N for N x N; a side may be 1k, 2k, 4k, 8k (1024 pixels a k; default 512x512)");
    o->setting.add(cmd, Setting::Region);
    o->setting.add(cmd, Setting::Z);
    o->setting.add(cmd, Setting::Subtype);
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
    o->setting.add(cmd, Setting::Threads,
                   "Worker threads, and encoder threads (0 = every core). At most one per band of 16 rows and one "
                   "per core: " + std::to_string(available_cores()) + " here");
    o->setting.add(cmd, Setting::TimeLimit);
    o->setting.add(cmd, Setting::Seed);
    o->setting.add(cmd, Setting::Crop);
    o->setting.add(cmd, Setting::Aa);
    cmd->add_option("--exr-compression", o->exr_compression, "OpenEXR compression: " + exr_compression_names())
        ->capture_default_str();
    cmd->add_flag("--half", o->half, "OpenEXR channels as 16-bit floats instead of 32-bit ones");
    cmd->add_flag("-q,--quiet", o->quiet, "No progress bar, summary or warnings");
    o->setting.add(cmd, Setting::BitDepth);
    o->setting.add(cmd, Setting::ValueRange);
    o->setting.add(cmd, Setting::Ramp);
    o->setting.add(cmd, Setting::NormalFrom);
    o->setting.add(cmd, Setting::NormalStrength);
    o->setting.add(cmd, Setting::NormalYDown);
    o->setting.add(cmd, Setting::NormalConvention);
    cmd->add_flag("--no-antialias", o->no_antialias, "Pass no offset vectors: one sample at each pixel centre");
    cmd->callback([o] { run_render(*o); });
}

}  // namespace texhost::cli

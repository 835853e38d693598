// texhost render PLUGIN -o FILE: one plug-in, one parameter set, one image (and optionally its normal map).
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/image/image_io.h"
#include "host/image/image_writer.h"
#include "host/look/presets.h"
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

// The files the render writes, checked before the plug-in is even loaded: each can be written (a regular file or a
// new one, in a writable folder) and no two name the same file. Names are compared by the file each one finally
// names, links followed even where they dangle: "-o v.png --normal-map vl.png" with vl.png a link to v.png is
// refused whether v.png exists yet or not.
void check_outputs(const RenderOptions& o) {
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
    if (o.tileable) {
        const bool x = set_switch(info, "Wrap X", true, setting.params);
        const bool y = set_switch(info, "Wrap Y", true, setting.params);
        if (!x || !y) warn(o, printable(info.display_name) + " has no \"Wrap X\" and \"Wrap Y\" switches; --tileable does nothing");
    }
    o.setting.apply(setting, &info);
    if (o.no_antialias) setting.antialias = false;
    setting.validate(info, warning);
    apply_assignments(info, o.params, setting.params, warning, o.plugin);
    return setting;
}

// Options that would do nothing are said to do nothing, rather than silently ignored.
void warn_idle_options(const RenderOptions& o, const RenderSetting& setting, ImageFormat value_format) {
    const bool deep = o.setting.given(Setting::BitDepth) && setting.value.bit_depth != 8;
    if (value_format == ImageFormat::Exr && deep)
        warn(o, "--bit-depth applies to PNG images; " + texhost::quoted(std::filesystem::path(o.output)) + " is OpenEXR (" +
                    (o.half ? "16" : "32") + "-bit float)");
    const bool any_exr =
        value_format == ImageFormat::Exr || (!o.normal_map.empty() && format_for(o.normal_map) == ImageFormat::Exr);
    if (!any_exr && (o.half || o.exr_compression != RenderOptions{}.exr_compression))
        warn(o, std::string(o.half ? "--half" : "--exr-compression") +
                    " applies to OpenEXR images, and no .exr file is written");
    const bool y_down = o.setting.given(Setting::NormalYDown);
    if (o.normal_map.empty() && (y_down || o.setting.given(Setting::NormalStrength)))
        warn(o, std::string(y_down ? "--normal-y-down" : "--normal-strength") +
                    " shapes the normal map, but no --normal-map is written");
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

    ExrEncoding exr;
    try {
        exr.compression = parse_exr_compression(o.exr_compression);
    } catch (const ImageError& e) {
        throw UsageError(std::string("bad --exr-compression: ") + e.what());
    }
    exr.half = o.half;

    const ImageFormat value_format = format_for(o.output);
    warn_idle_options(o, setting, value_format);
    // Normals are worked out when they are written: for a normal map, and for an OpenEXR image when "Analytic
    // BumpMp" asks for them.
    const NormalSource source = setting.normal_from;
    const std::optional<int> bump = bump_slot(info);
    const bool bump_on = bump && request.params[static_cast<std::size_t>(*bump)].i != 0;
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

void add_render_command(Command& app) {
    auto o = std::make_shared<RenderOptions>();
    Command* cmd = app.add_subcommand("render", "Render a plug-in to a PNG or OpenEXR image, and a normal map");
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
    o->setting.add(cmd, Setting::Size, "Image size WxH, or N for N x N (default 512x512)");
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
    cmd->add_flag("--no-antialias", o->no_antialias, "Pass no offset vectors: one sample at each pixel centre");
    cmd->callback([o] { run_render(*o); });
}

}  // namespace texhost::cli

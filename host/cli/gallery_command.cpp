// texhost gallery DIR -o OUTDIR: every plug-in in a folder, every sub-type, at its defaults and a few telling
// variations, as value and normal-map PNGs with an index.html that shows them side by side.
//
// Variations come from the descriptor where they can (wraps on, hard noise on, a deeper noise, oversampling) and
// from the "gallery" list of the plug-in's shipped file (host/look/presets.h). A descriptor variation whose
// parameter a plug-in does not have is left out, so any plug-in speaking the interface works. The page itself is
// gallery_page.cpp.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/cli/gallery_page.h"
#include "host/image/image_io.h"
#include "host/look/presets.h"
#include "host/material/compose.h"
#include "host/render/supersample.h"
#include "host/worker/child.h"

namespace texhost::cli {

namespace {

struct GalleryOptions {
    std::string dir;
    std::string out;
    int width = 192;
    int height = 192;
    int threads = 0;
    double time_limit = 0.0;
    bool quiet = false;
    // --size, --threads and --time-limit, read as `render` reads them.
    SettingOptions setting;
};

// One render of every sub-type: a label and the parameters it changes.
using Variation = GalleryVariation;

// Variations any plug-in with the shared parameters gets.
std::vector<Variation> generic_variations(const PluginInfo& info) {
    std::vector<Variation> out;
    auto is = [&](const char* name, ParamKind kind) {
        const ParamInfo* p = info.find_param(name);
        return p && p->kind == kind ? p : nullptr;
    };
    if (is("Wrap X", ParamKind::Switch) && is("Wrap Y", ParamKind::Switch))
        out.push_back({"tileable (Wrap X, Wrap Y on)", {"Wrap X=on", "Wrap Y=on"}});
    if (const ParamInfo* p = is("Hard Noise", ParamKind::Switch); p && p->default_value == 0.0f)
        out.push_back({"hard noise", {"Hard Noise=on"}});
    if (const ParamInfo* p = is("Noise Depth", ParamKind::Integer)) {
        const double deeper = std::min(static_cast<double>(p->max_value), static_cast<double>(p->default_value) + 3.0);
        if (std::isfinite(deeper) && deeper > p->default_value && deeper >= 0.0 && deeper < 64.0) {
            const std::string v = std::to_string(static_cast<int>(deeper));
            out.push_back({"Noise Depth " + v, {"Noise Depth=" + v}});
        }
    }
    if (const std::optional<int> osa = osa_slot(info); osa && info.params[static_cast<std::size_t>(*osa)].max_value >= 4.0f)
        out.push_back({"oversampled (OSA 4)", {"OSA=4"}});
    return out;
}

// A plug-in's folder in the gallery, from its file name: letters and digits in lower case, '-' and '_' kept, any
// other run of characters one '-'. `used` holds the names taken so far (in lower case); a name already taken gets
// "-2", "-3" ..., so that no two plug-ins share a folder (tex-a.so and tex_a.so, or Tex.so and tex.so).
std::string plugin_folder(std::string_view stem, std::set<std::string>& used) {
    std::string base;
    for (char c : stem) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '_' || c == '-') base += static_cast<char>(std::tolower(u));
        else if (!base.empty() && base.back() != '-') base += '-';
    }
    if (base.empty()) base = "plugin";
    std::string name = base;
    for (int n = 2; !used.insert(name).second; ++n) name = base + "-" + std::to_string(n);
    return name;
}

// The `texhost render` line that renders a card again (the same bytes: the gallery renders with the default seed).
std::string render_command_line(const std::filesystem::path& plugin, const Card& card, const PluginInfo& info,
                                const std::vector<std::string>& assignments, int width, int height) {
    std::string cmd = "texhost render " + shell_quote(plugin.string());
    if (card.preset) cmd += " --preset " + shell_quote(card.label);
    else if (!info.subtypes.empty()) cmd += " --subtype " + shell_quote(card.subtype);
    for (const std::string& a : assignments) cmd += " -p " + shell_quote(a);
    cmd += " --size " + std::to_string(width) + "x" + std::to_string(height);
    cmd += " -o " + shell_quote(std::filesystem::path(card.value_image).filename().string());
    if (!card.normal_image.empty())
        cmd += " --normal-map " + shell_quote(std::filesystem::path(card.normal_image).filename().string());
    return cmd;
}

// One card to render: a sub-type and a variation, with the parameter block they make.
struct PlannedCard {
    int subtype = 0;
    std::string subtype_name;  // "" when the plug-in has none
    std::size_t variation = 0; // index into the plug-in's variations, or its presets (it numbers the files)
    ParamValues params;
    const Look* look = nullptr;  // a preset: its colours, region and normals too
};

// The variations a plug-in gets: its defaults, the generic ones its descriptor allows, and its file's own.
std::vector<Variation> variations_for(const PluginInfo& info, const std::vector<GalleryVariation>& own) {
    std::vector<Variation> variations = {{"defaults", {}}};
    for (Variation& v : generic_variations(info)) variations.push_back(std::move(v));
    variations.insert(variations.end(), own.begin(), own.end());
    return variations;
}

// Every sub-type with every variation the plug-in takes, each parameter set once per sub-type.
std::vector<PlannedCard> plan_cards(const PluginInfo& info, const ParamValues& defaults,
                                    const std::vector<Variation>& variations) {
    std::vector<PlannedCard> cards;
    const int subtype_count = std::max<int>(1, static_cast<int>(info.subtypes.size()));
    for (int st = 0; st < subtype_count; ++st) {
        const std::size_t first = cards.size();
        for (std::size_t vi = 0; vi < variations.size(); ++vi) {
            PlannedCard card{st, info.subtypes.empty() ? "" : info.subtypes[static_cast<std::size_t>(st)], vi, defaults};
            try {
                apply_assignments(info, variations[vi].assignments, card.params, nullptr);
            } catch (const UsageError&) {
                continue;  // a parameter this plug-in does not have, or a value it does not take
            }
            const auto same = [&](const PlannedCard& c) {
                return std::memcmp(c.params.data(), card.params.data(), c.params.size() * sizeof(ParamSlot)) == 0;
            };
            if (std::any_of(cards.begin() + static_cast<std::ptrdiff_t>(first), cards.end(), same)) continue;
            cards.push_back(std::move(card));
        }
    }
    return cards;
}

// Renders one card, writes its images under `out` and describes it for the page.
Card render_card(Renderer& renderer, const std::filesystem::path& file, const std::filesystem::path& out,
                 const std::string& folder, const PlannedCard& planned, const Variation& variation, int width,
                 int height, const GalleryOptions& o) {
    const PluginInfo& info = renderer.info();
    const Look* look = planned.look;
    // A preset renders as `texhost render --preset` does: its anti-aliasing, its tiling and, for a layered look,
    // every layer composed into the base colour.
    RenderSetting setting;
    setting.width = width;
    setting.height = height;
    setting.params = planned.params;
    setting.subtype = planned.subtype;
    setting.normal_from = NormalSource::Height;
    if (look) apply_look(setting, *look, info);
    setting.threads = o.threads;
    setting.time_limit = o.time_limit;
    // As `render` does without --region: an image that is not square keeps the texture's aspect (unless it is to
    // tile), so that the card's command renders the same bytes.
    setting.region = unchosen_region(setting.region, width, height, info, setting.params);
    std::optional<LookImages> layered;
    RenderResult result;
    if (!setting.layers.empty()) {
        LayerPlugins plugins(
            [&](const std::string& name) {
                const std::filesystem::path beside = file.parent_path() / (name + ".so");
                std::error_code ec;
                return std::filesystem::is_regular_file(beside, ec) ? beside : resolve_plugin(name);
            },
            worker_process_options());
        try {
            layered = render_look(renderer, setting, plugins);
        } catch (const LookError& e) {
            throw RenderError(e.what());
        }
    } else {
        RenderRequest request = setting.request();
        const RenderResult plain = render_supersampled(renderer.engine(), request, setting.aa);
        result = plain;
    }
    ValueEncoding shown = setting.value;
    NormalMapEncoding relief = setting.normal_map;

    Card card;
    card.preset = look != nullptr;
    card.group = look ? "\x02presets" : planned.subtype_name;
    card.subtype = planned.subtype_name;
    card.subtype_index = planned.subtype;
    card.label = variation.label;
    char index[24];
    std::snprintf(index, sizeof index, "%02zu", planned.variation);
    const std::string stem =
        (look ? std::string("preset-") : planned.subtype_name.empty() ? std::string() : slug(planned.subtype_name) + "-") +
        index + "-" + slug(variation.label);
    card.value_image = folder + "/" + stem + ".png";
    if (layered) {
        card.normal_image = folder + "/" + stem + "-normal.png";
        write_file_atomically(out / card.value_image, encode_look_image(*layered, ImageFormat::Png, 8));
        const ImageView view{layered->material.width, layered->material.height, layered->value.data(),
                             layered->bump.data()};
        write_normal_map(out / card.normal_image, view, relief);
    } else {
        if (result.has_normal()) card.normal_image = folder + "/" + stem + "-normal.png";
        write_value_image(out / card.value_image, result, shown);
        if (result.has_normal()) write_normal_map(out / card.normal_image, result, relief);
    }

    const ParamValues defaults = renderer.default_params();
    for (const ParamInfo& p : info.params) {
        if (p.kind == ParamKind::Blank) continue;
        const ParamSlot value = planned.params[static_cast<std::size_t>(p.slot)];
        card.params.emplace_back(p.name, format_param_value(p, value));
        card.changed.push_back(value.i != defaults[static_cast<std::size_t>(p.slot)].i);
    }
    card.command = render_command_line(file, card, info, variation.assignments, width, height);
    card.seconds = result.seconds;
    return card;
}

void run_gallery(const GalleryOptions& o) {
    remove_temporaries_on_signals();
    const int width = o.width, height = o.height;
    std::error_code ec;
    if (!std::filesystem::is_directory(o.dir, ec)) throw UsageError("cannot read plug-in folder '" + printable(o.dir) + "': not a folder");
    const std::vector<std::filesystem::path> plugins = find_plugins(o.dir);
    if (plugins.empty()) throw UsageError("no plug-ins (*.so files) in '" + printable(o.dir) + "'");

    const std::filesystem::path out(o.out);
    std::filesystem::create_directories(out, ec);
    if (!std::filesystem::is_directory(out, ec))
        throw ImageError("cannot write gallery to '" + printable(o.out) + "': " + (ec ? ec.message() : "not a folder"));
    check_writable(out / "index.html");

    const bool chatty = !o.quiet && stderr_is_terminal();
    auto warn = [&](const std::string& m) {
        if (!o.quiet) std::cerr << "texhost: warning: " << m << '\n';
    };

    std::vector<Section> sections;
    std::vector<std::pair<std::string, std::string>> skipped;
    std::set<std::string> folders;
    for (const std::filesystem::path& file : plugins) {
        std::unique_ptr<Renderer> renderer;
        try {
            // Each plug-in runs in a worker process: one that crashes, hangs or exits is listed as failed and the
            // gallery goes on with the others.
            // --time-limit bounds its loading too.
            RendererOptions engine_options = worker_process_options();
            if (o.time_limit > 0.0) engine_options.load_time_limit = o.time_limit;
            renderer = std::make_unique<Renderer>(file, engine_options);
        } catch (const LoadError& e) {
            warn(printable(e.what()) + "; skipping it");
            skipped.emplace_back(file.filename().string(), e.what());
            continue;
        }
        const PluginInfo& info = renderer->info();
        Section section{info.display_name, file.filename().string(), info.subtypes, {}};
        // The plug-in's file: its presets (first on the page, each in its own sub-type) and its variations.
        PluginData data;
        try {
            data = plugin_data(file, info, renderer->default_params(), warn);
        } catch (const LookError& e) {
            warn(std::string(e.what()) + "; its presets and variations are left out");
        }
        const std::vector<Look>& presets = data.presets;
        const std::vector<Variation> variations = variations_for(info, data.gallery);
        const std::vector<PlannedCard> variation_cards = plan_cards(info, renderer->default_params(), variations);
        std::vector<Variation> preset_labels;
        std::vector<PlannedCard> cards;
        for (std::size_t k = 0; k < presets.size(); ++k) {
            const Look& look = presets[k];
            preset_labels.push_back({look.name, {}});
            cards.push_back({look.subtype, info.subtypes.empty() ? "" : info.subtypes[static_cast<std::size_t>(look.subtype)],
                             k, look.params, &look});
        }
        cards.insert(cards.end(), variation_cards.begin(), variation_cards.end());

        const std::string folder_name = plugin_folder(file.stem().string(), folders);
        const std::filesystem::path folder = out / folder_name;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw ImageError("cannot write gallery folder " + quoted(folder) + ": " + ec.message());
        if (chatty) std::cerr << "texhost: " << printable(info.display_name) << ": " << cards.size() << " renders\n";
        std::optional<std::string> failure;
        for (const PlannedCard& planned : cards) {
            try {
                section.cards.push_back(render_card(*renderer, file, out, folder_name, planned,
                                                    (planned.look ? preset_labels : variations)[planned.variation], width, height, o));
            } catch (const RenderError& e) {  // a crash, an exit, the time limit
                failure = e.what();
            } catch (const LoadError& e) {  // the plug-in changed on disk and no longer loads
                failure = e.what();
            }
            if (failure) break;
        }
        if (failure) {
            warn(printable(*failure) + "; skipping it");
            skipped.emplace_back(file.filename().string(), *failure);
            continue;
        }
        sections.push_back(std::move(section));
    }
    if (sections.empty()) throw LoadError("no usable plug-ins in '" + printable(o.dir) + "'");

    const std::string html = gallery_page(o.dir, width, height, sections, skipped);
    write_file_atomically(out / "index.html", Bytes(html.begin(), html.end()));
    if (chatty) std::cerr << "texhost: gallery written to " << printable((out / "index.html").string()) << '\n';
}

}  // namespace

void add_gallery_command(Command& app) {
    auto o = std::make_shared<GalleryOptions>();
    Command* cmd = app.add_subcommand("gallery", "Render every plug-in in a folder into a browsable gallery");
    cmd->footer(
        "Every plug-in in DIR: its presets in colour, then every sub-type at its defaults and a few variations, as\n"
        "value and normal-map PNGs (normal maps of the value's slope)\n"
        "with an index.html showing each image beside its plug-in, sub-type and parameter values.");
    cmd->add_option("DIR", o->dir, "Folder holding the plug-in files (*.so); default: the plug-ins beside texhost");
    cmd->add_option("-o,--output", o->out, "Output folder (created if missing)")->required();
    o->setting.add(cmd, Setting::Size, "Image size WxH, or N for N x N; a side may be 1k, 2k, 4k, 8k (default 192x192)");
    o->setting.add(cmd, Setting::Threads,
                   "Worker threads (0 = every core); at most one per image row and one per core: " +
                       std::to_string(available_cores()) + " here");
    o->setting.add(cmd, Setting::TimeLimit,
                   "Seconds each render may take (0 = no limit); a plug-in past it is stopped and listed as failed");
    cmd->add_flag("-q,--quiet", o->quiet, "No progress or warnings");
    cmd->callback([o] {
        RenderSetting given;
        given.width = o->width;
        given.height = o->height;
        o->setting.apply(given, nullptr);
        o->width = given.width;
        o->height = given.height;
        o->threads = given.threads;
        o->time_limit = given.time_limit;
        if (o->dir.empty()) o->dir = default_plugin_dir();
        run_gallery(*o);
    });
}

}  // namespace texhost::cli

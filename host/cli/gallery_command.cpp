// texhost gallery DIR -o OUTDIR: every plug-in in a folder, every sub-type, at its defaults and a few telling
// variations, as value and normal-map PNGs with an index.html that shows them side by side.
//
// Variations come from the descriptor where they can (wraps on, hard noise on, a deeper noise, oversampling) and,
// for the plug-ins this project ships, from a short list looked up by display name and parameter name. A
// variation whose parameter a plug-in does not have is left out, so any plug-in speaking the interface works.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/image/image_io.h"
#include "host/look/presets.h"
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

struct Variation {
    std::string label;
    std::vector<std::string> assignments;
};

// Variations for the plug-ins of this project, by display name.
const std::vector<std::pair<std::string, std::vector<Variation>>>& known_variations() {
    static const std::vector<std::pair<std::string, std::vector<Variation>>> table = {
        {"LoomTex",
         {{"twill (Pattern 273)", {"Pattern=273"}},
          {"twill the other way (Pattern 84)", {"Pattern=84"}},
          {"checks (Pattern 341)", {"Pattern=341"}},
          {"thin threads", {"Width=0.3"}},
          {"three tiles, no turbulence", {"Tiles=3", "Turbulance=0"}}}},
        {"MasonTex",
         {{"no turbulence", {"Turbulance=0"}},
          {"narrow joints", {"Space width=0.05"}},
          {"wide joints", {"Space width=0.2"}},
          {"wide bevels", {"Bevel width=0.25", "Turbulance=0"}},
          {"2 x 4 tiles", {"Tiles X=2", "Tiles Y=4"}}}},
        {"VeinTex",
         {{"Sharpness 0.5", {"Sharpness=0.5"}},
          {"Sharpness 0.9", {"Sharpness=0.9"}},
          {"calm (Turbulance 1)", {"Turbulance=1"}},
          {"fine veins (3 x 3 tiles)", {"Tiles X=3", "Tiles Y=3", "Turbulance=2", "Sharpness=0.3"}},
          {"another seed", {"Seed=7"}}}},
        {"GrainTex",
         {{"2 rings", {"Rings=2"}},
          {"10 rings", {"Rings=10"}},
          {"calm (Turbulance 1)", {"Turbulance=1"}},
          {"another seed", {"Seed=7"}}}},
        {"VaporTex", {{"fine (Noise Size 0.5)", {"Noise Size=0.5"}}, {"another seed", {"Seed=42"}}}},
    };
    return table;
}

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

std::string slug(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "x" : out;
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

struct Card {
    std::string group;    // the heading it is shown under: the presets, or its sub-type
    bool preset = false;
    std::string subtype;  // name, or "" when the plug-in has none
    int subtype_index = 0;
    std::string label;
    std::string value_image;   // relative to the output folder
    std::string normal_image;  // "" when the render has no normal
    std::vector<std::pair<std::string, std::string>> params;  // name, value
    std::vector<bool> changed;
    std::string command;
    double seconds = 0.0;
};

struct Section {
    std::string display_name;
    std::string file;
    std::vector<std::string> subtypes;
    std::vector<Card> cards;
};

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

std::string page(const GalleryOptions& o, int width, int height, const std::vector<Section>& sections,
                 const std::vector<std::pair<std::string, std::string>>& skipped) {
    std::ostringstream h;
    std::size_t images = 0;
    for (const Section& s : sections)
        for (const Card& c : s.cards) images += c.normal_image.empty() ? 1 : 2;
    // A contact sheet in the live preview page's light look: cards as small as their images, the parameters that
    // differ from the defaults on each card, the full table one click away.
    h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>Texture plug-in gallery</title>\n<style>\n"
      << ":root { --bg: #f4f4f2; --panel: #fff; --ink: #1d1f21; --muted: #6b6f73; --line: #d9dbdc; "
         "--accent: #2f6db5; font: 14px system-ui, -apple-system, \"Segoe UI\", Roboto, sans-serif; "
         "color: var(--ink); background: var(--bg); }\n"
      << "body { margin: 0 auto; padding: 12px 16px 32px; max-width: 1800px; }\n"
      << "h1 { font-size: 18px; font-weight: 600; margin: 4px 0; }\n"
      << "h2 { font-size: 16px; font-weight: 600; margin: 22px 0 6px; padding-top: 6px; border-top: 1px solid var(--line); }\n"
      << "h3 { font-size: 13px; font-weight: 500; color: var(--muted); margin: 10px 0 4px; }\n"
      << "nav { position: sticky; top: 0; background: var(--bg); padding: 6px 0; z-index: 1; }\n"
      << "nav a { color: var(--accent); margin-right: 14px; text-decoration: none; }\n"
      << ".grid { display: flex; flex-wrap: wrap; gap: 8px; }\n"
      << ".card { margin: 0; background: var(--panel); border: 1px solid var(--line); border-radius: 6px; "
         "padding: 6px; width: min-content; }\n"
      << ".card .pair { display: flex; gap: 3px; } .card img { display: block; background: #000; }\n"
      << ".card .label { font-weight: 600; margin: 4px 0 2px; font-size: 13px; }\n"
      << ".card .diff { font-size: 12px; color: var(--ink); margin: 0 0 2px; } .card .diff.none { color: var(--muted); }\n"
      << ".card details { font-size: 12px; color: var(--muted); } .card summary { cursor: pointer; }\n"
      << ".card table { border-collapse: collapse; } .card td { padding: 0 10px 0 0; }\n"
      << ".card tr.changed td { color: var(--ink); font-weight: 600; }\n"
      << ".card code { display: block; font-size: 11px; color: var(--accent); word-break: break-all; margin-top: 4px; "
         "user-select: all; }\n"
      << ".looks figure { margin: 0; } .looks figcaption { color: var(--muted); font-size: 12px; text-align: center; }\n"
      << ".looks a { text-decoration: none; }\n"
      << ".note { color: var(--muted); max-width: 75em; }\n</style>\n</head>\n<body>\n";
    h << "<h1>Texture plug-in gallery</h1>\n<p class=\"note\">" << sections.size() << " plug-ins from <code>"
      << html_escape(o.dir) << "</code>, " << images << " images of " << width << " &times; " << height
      << " pixels over the texture square from &minus;1 to 1 at z = 0. Each plug-in's presets come first, in "
      << "their colours; then its sub-types at the defaults and a few variations (black 0, white 1). Left: the "
      << "value; right: the normal map of its slope (+Y up; texhost render --normal-from height). Under each pair: "
      << "what differs from the defaults; \"all parameters\" opens every value and the line that renders it again."
      << "</p>\n<nav>";
    for (const Section& s : sections)
        h << "<a href=\"#" << html_escape(slug(s.display_name)) << "\">" << html_escape(s.display_name) << "</a>";
    h << "</nav>\n";
    // The page opens on the looks: every preset of every plug-in, in colour.
    h << "<div class=\"grid looks\">\n";
    for (const Section& s : sections)
        for (const Card& c : s.cards)
            if (c.preset)
                h << "<a href=\"#" << html_escape(slug(s.display_name)) << "\"><figure><img src=\""
                  << html_escape(c.value_image) << "\" width=\"" << width << "\" height=\"" << height << "\" alt=\""
                  << html_escape(c.label) << "\"><figcaption>" << html_escape(c.label) << "</figcaption></figure></a>\n";
    h << "</div>\n";
    for (const Section& s : sections) {
        h << "<h2 id=\"" << html_escape(slug(s.display_name)) << "\">" << html_escape(s.display_name)
          << " <span class=\"note\">" << html_escape(s.file) << "</span></h2>\n";
        std::string current = "\x01";
        for (const Card& c : s.cards) {
            if (c.group != current) {
                if (current != "\x01") h << "</div>\n";
                if (c.preset)
                    h << "<h3>presets</h3>\n";
                else if (!s.subtypes.empty())
                    h << "<h3>sub-type " << c.subtype_index << " &ldquo;" << html_escape(c.subtype) << "&rdquo;</h3>\n";
                h << "<div class=\"grid\">\n";
                current = c.group;
            }
            h << "<figure class=\"card\">\n<div class=\"pair\"><img src=\"" << html_escape(c.value_image)
              << "\" width=\"" << width << "\" height=\"" << height << "\" alt=\"value\" loading=\"lazy\">";
            if (!c.normal_image.empty())
                h << "<img src=\"" << html_escape(c.normal_image) << "\" width=\"" << width << "\" height=\"" << height
                  << "\" alt=\"normal map\" loading=\"lazy\">";
            h << "</div>\n<figcaption>\n<div class=\"label\">" << html_escape(c.label);
            if (!s.subtypes.empty() && !c.preset) h << " &middot; " << html_escape(c.subtype);
            h << "</div>\n";
            // What makes this card differ from the defaults, on one line; every value behind "all parameters".
            std::string diff;
            for (std::size_t k = 0; k < c.params.size(); ++k)
                if (c.changed[k])
                    diff += (diff.empty() ? "" : ", ") + html_escape(c.params[k].first) + " " +
                            html_escape(c.params[k].second);
            h << "<p class=\"diff" << (diff.empty() ? " none" : "") << "\">" << (diff.empty() ? "defaults" : diff)
              << "</p>\n<details><summary>all parameters</summary><table>\n";
            // One row per parameter, so that each name sits beside its value.
            for (std::size_t k = 0; k < c.params.size(); ++k)
                h << "<tr" << (c.changed[k] ? " class=\"changed\"" : "") << "><td>" << html_escape(c.params[k].first)
                  << "</td><td class=\"value\">" << html_escape(c.params[k].second) << "</td></tr>\n";
            h << "</table>\n<code>" << html_escape(c.command) << "</code></details>\n</figcaption>\n</figure>\n";
        }
        if (current != "\x01") h << "</div>\n";
    }
    if (!skipped.empty()) {
        h << "<h2>Skipped files</h2>\n<ul>\n";
        for (const auto& [file, why] : skipped) h << "<li><code>" << html_escape(file) << "</code>: " << html_escape(why) << "</li>\n";
        h << "</ul>\n";
    }
    h << "</body>\n</html>\n";
    return h.str();
}

// One card to render: a sub-type and a variation, with the parameter block they make.
struct PlannedCard {
    int subtype = 0;
    std::string subtype_name;  // "" when the plug-in has none
    std::size_t variation = 0; // index into the plug-in's variations, or its presets (it numbers the files)
    ParamValues params;
    const Look* look = nullptr;  // a preset: its colours, region and normals too
};

// The variations a plug-in gets: its defaults, the generic ones its descriptor allows, and its own.
std::vector<Variation> variations_for(const PluginInfo& info) {
    std::vector<Variation> variations = {{"defaults", {}}};
    for (Variation& v : generic_variations(info)) variations.push_back(std::move(v));
    for (const auto& [name, list] : known_variations())
        if (name == info.display_name) variations.insert(variations.end(), list.begin(), list.end());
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
    RenderRequest request;
    request.width = width;
    request.height = height;
    request.subtype = planned.subtype;
    request.threads = o.threads;
    request.time_limit = o.time_limit;
    request.params = planned.params;
    // Height normals: a normal map should show the picture's relief (renderer.h).
    const Look* look = planned.look;
    request.normal_from = look && look->normal_from ? *look->normal_from : NormalSource::Height;
    if (look && look->region) request.region = *look->region;
    const RenderResult result = renderer.render(request);
    ValueEncoding shown;
    NormalMapEncoding relief;
    if (look) {
        shown.ramp = look->ramp;
        if (look->value_range) shown.lo = (*look->value_range)[0], shown.hi = (*look->value_range)[1];
        if (look->normal_strength) relief.strength = *look->normal_strength;
    }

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
    if (result.has_normal()) card.normal_image = folder + "/" + stem + "-normal.png";
    write_value_image(out / card.value_image, result, shown);
    if (result.has_normal()) write_normal_map(out / card.normal_image, result, relief);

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
        const std::vector<Variation> variations = variations_for(info);
        const std::vector<PlannedCard> variation_cards = plan_cards(info, renderer->default_params(), variations);
        // The presets first, each in its own sub-type.
        std::vector<Look> presets;
        try {
            presets = plugin_presets(file, info, renderer->default_params(), warn);
        } catch (const LookError& e) {
            warn(std::string(e.what()) + "; its presets are left out");
        }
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

    const std::string html = page(o, width, height, sections, skipped);
    write_file_atomically(out / "index.html", Bytes(html.begin(), html.end()));
    if (chatty) std::cerr << "texhost: gallery written to " << printable((out / "index.html").string()) << '\n';
}

}  // namespace

void add_gallery_command(CLI::App& app) {
    auto o = std::make_shared<GalleryOptions>();
    CLI::App* cmd = app.add_subcommand("gallery", "Render every plug-in in a folder into a browsable gallery");
    cmd->footer(
        "Every plug-in in DIR: its presets in colour, then every sub-type at its defaults and a few variations, as\n"
        "value and normal-map PNGs (normal maps of the value's slope)\n"
        "with an index.html showing each image beside its plug-in, sub-type and parameter values.");
    cmd->add_option("DIR", o->dir, "Folder holding the plug-in files (*.so); default: the plug-ins beside texhost");
    cmd->add_option("-o,--output", o->out, "Output folder (created if missing)")->required();
    o->setting.add(cmd, Setting::Size, "Image size WxH, or N for N x N (default 192x192)");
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

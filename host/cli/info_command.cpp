// texhost info [PLUGIN] [--json]: the plug-in's descriptor as a table, or as JSON for scripts; without a plug-in,
// the plug-ins texhost can find.
#include <algorithm>
#include <iostream>
#include <memory>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/worker/engine_factory.h"
#include "host/look/bit_diagram.h"
#include "host/look/plugin_json.h"
#include "host/look/presets.h"

namespace texhost::cli {

namespace {

struct InfoOptions {
    std::string plugin;
    bool json = false;
};

// The default as the host passes it: integers and switches as the whole number in the slot.
std::string default_text(const PluginDescription& plugin, const ParamInfo& p) {
    if (p.kind == ParamKind::Blank) return "-";
    return format_param_value(p, plugin.defaults[static_cast<std::size_t>(p.slot)]);
}

// Rows of text in columns as wide as their widest cell, two blanks apart; `right` marks right-aligned columns.
void print_columns(const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& rows,
                   const std::vector<bool>& right) {
    std::vector<std::size_t> width(head.size());
    for (std::size_t c = 0; c < head.size(); ++c) {
        width[c] = head[c].size();
        for (const auto& r : rows) width[c] = std::max(width[c], r[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string pad(width[c] - cells[c].size(), ' ');
            if (c + 1 == cells.size()) out += cells[c];
            else out += (right[c] ? pad + cells[c] : cells[c] + pad) + "  ";
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::cout << out << '\n';
    };
    line(head);
    for (const auto& r : rows) line(r);
}

// The plug-in's shipped file (presets and parameter descriptions); a bad file is an error naming it.
PluginData data_of(const PluginDescription& plugin) {
    try {
        return plugin_data(plugin.path, plugin.info, plugin.defaults,
                              [](const std::string& m) { std::cerr << "texhost: warning: " << m << '\n'; });
    } catch (const LookError& e) {
        throw UsageError(e.what());
    }
}

// What each of the three seeds does for this plug-in: --seed (the oversampling jitter), the "Seed" parameter (the
// noise's variant) and --z (the slice of the noise).
std::string seeds_note(const PluginInfo& info) {
    std::string note = "seeds: ";
    note += osa_slot(info) ? "--seed N jitters \"OSA\" oversampling (with \"OSA\" 1 it changes nothing); "
                           : "--seed changes nothing (no \"OSA\": one sample a pixel); ";
    const ParamInfo* seed = info.find_param("Seed");
    if (seed && seed->kind == ParamKind::Integer)
        note += "\"Seed\" picks one of 256 variants of the noise (Seed 256 is Seed 0 again); ";
    note += "--z Z shows another slice of the same noise.\n";
    return note;
}

void print_table(const PluginDescription& plugin, const PluginData& data) {
    const std::vector<Look>& presets = data.presets;
    const PluginInfo& info = plugin.info;
    std::cout << printable(info.display_name) << "  (" << printable(plugin.path.string()) << ")\n";
    std::cout << "sub-types:";
    if (info.subtypes.empty()) std::cout << " none";
    for (std::size_t i = 0; i < info.subtypes.size(); ++i)
        std::cout << (i ? ", " : " ") << i << " \"" << printable(info.subtypes[i]) << '"';
    std::cout << "\n\n";

    std::vector<std::vector<std::string>> rows;
    for (const ParamInfo& p : info.params) {
        const auto doc = data.param_docs.find(p.name);
        rows.push_back({std::to_string(p.slot), std::string(to_string(p.kind)), "\"" + printable(p.name) + "\"",
                        default_text(plugin, p), number_text(p.min_value), number_text(p.max_value), printable(p.tip),
                        doc == data.param_docs.end() ? "" : printable(doc->second)});
    }
    // Numbers line up on the right.
    print_columns({"slot", "kind", "name", "default", "min", "max", "tip", "description"}, rows,
                  {true, false, false, true, true, true, false, false});

    std::cout << "\npresets (texhost render " << printable(plugin.path.stem().string()) << " --preset NAME):";
    if (presets.empty()) std::cout << " none";
    std::cout << '\n';
    std::vector<std::vector<std::string>> looks;
    // Whether each preset tiles (repeats seamlessly over its region), or why it cannot.
    for (const Look& l : presets)
        looks.push_back({"  \"" + printable(l.name) + "\"", std::to_string(l.layers.size() + 1),
                         !l.tileable ? "-" : *l.tileable ? "yes" : "no: " + printable(l.tiling),
                         printable(l.description)});
    if (!looks.empty()) print_columns({"  name", "layers", "tiles", "description"}, looks, {false, true, false, false});
    // Diagram parameters, drawn, with the text -p takes.
    for (const ParamInfo& p : info.params) {
        if (!is_diagram_param(p)) continue;
        const int value = plugin.defaults[static_cast<std::size_t>(p.slot)].i;
        std::cout << "\n\"" << printable(p.name) << "\" is a 3 x 3 diagram of bits (x: set; in the weave, the vertical thread on top),\n"
                  << "the top row of the image first. The default, " << value << ":\n"
                  << draw_diagram(value, "    ") << "as text: -p \"" << printable(p.name) << "=" << format_diagram(value)
                  << "\" (a number from 0 to 511 works too)\n";
    }
    std::cout << '\n' << seeds_note(info);
    if (bump_slot(info))
        std::cout << "\n\"Analytic BumpMp\" returns the plug-in's own bump perturbation, as a host receives it; it is not\n"
                     "the slope of the value. Normal maps show the value's slope (--normal-from height) unless asked.\n";
}

// `texhost info` with no plug-in: every plug-in texhost finds by name, with what it is and where it lies.
void print_known_plugins(bool json) {
    std::vector<std::vector<std::string>> rows;
    Json list = Json::array();
    for (const KnownPlugin& k : known_plugins()) {
        std::string display = "?", subtypes;
        Json entry = {{"name", k.name}, {"file", k.path.string()}};
        try {
            const PluginDescription plugin = describe_plugin(k.path, worker_process_options());
            display = plugin.info.display_name;
            for (const std::string& s : plugin.info.subtypes) subtypes += (subtypes.empty() ? "" : ", ") + printable(s);
            entry["display_name"] = display;
            entry["subtypes"] = plugin.info.subtypes;
        } catch (const std::exception& e) {
            subtypes = "(does not load: " + printable(e.what()) + ")";
            entry["error"] = e.what();
        }
        rows.push_back({k.name, printable(display), subtypes.empty() ? "-" : subtypes, printable(k.path.string())});
        list.push_back(std::move(entry));
    }
    if (json) {
        std::cout << json_text(list);
        return;
    }
    if (rows.empty()) {
        std::cout << "No plug-ins found beside texhost (looked in:";
        for (const auto& d : plugin_search_dirs()) std::cout << ' ' << printable(d.string());
        std::cout << "). Name a plug-in file: texhost info path/to/plugin.so\n";
        return;
    }
    print_columns({"name", "display name", "sub-types", "file"}, rows, {false, false, false, false});
    std::cout << "\nDetails of one: texhost info NAME\n";
}

void print_json(const PluginDescription& plugin, const PluginData& data) {
    Json doc = plugin_json(plugin.path, plugin.info, plugin.defaults, data.param_docs);
    doc["presets"] = looks_file_json(plugin.info, data.presets, plugin.defaults)["presets"];
    std::cout << json_text(doc);
}

}  // namespace

void add_info_command(Command& app) {
    auto options = std::make_shared<InfoOptions>();
    Command* cmd = app.add_subcommand("info", "Describe a plug-in: display name, sub-types, parameters and presets");
    cmd->add_option("PLUGIN", options->plugin,
                    "Plug-in file, or a name such as masontex; without it, lists the plug-ins texhost finds");
    cmd->add_flag("--json", options->json, "Print the description as JSON");
    cmd->callback([options] {
        if (options->plugin.empty()) {
            print_known_plugins(options->json);
        } else {
            // Described by a worker process, like a render: a plug-in that crashes while loading cannot take
            // texhost down.
            const PluginDescription plugin = describe_plugin(resolve_plugin(options->plugin), worker_process_options());
            const PluginData data = data_of(plugin);
            if (options->json) print_json(plugin, data);
            else print_table(plugin, data);
        }
        std::cout << std::flush;
        if (!std::cout) throw std::runtime_error("cannot write to standard output");
    });
}

}  // namespace texhost::cli

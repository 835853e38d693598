// texhost info PLUGIN [--json]: the plug-in's descriptor as a table, or as JSON for scripts.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "host/cli_support.h"
#include "host/commands.h"

namespace texhost::cli {

namespace {

struct InfoOptions {
    std::string plugin;
    bool json = false;
};

std::string hex_code(uint32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(code));
    return buf;
}

// The default as the host passes it: integers and switches as the whole number in the slot.
std::string default_text(const Plugin& plugin, const ParamInfo& p) {
    if (p.kind == ParamKind::Blank) return "-";
    return format_param_value(p, plugin.default_params()[static_cast<std::size_t>(p.slot)]);
}

void print_table(const Plugin& plugin) {
    const PluginInfo& info = plugin.info();
    std::cout << printable(info.display_name) << "  (" << printable(plugin.path().string()) << ")\n";
    std::cout << "sub-types:";
    if (info.subtypes.empty()) std::cout << " none";
    for (std::size_t i = 0; i < info.subtypes.size(); ++i)
        std::cout << (i ? ", " : " ") << i << " \"" << printable(info.subtypes[i]) << '"';
    std::cout << "\n\n";

    // Column widths from the contents.
    const std::vector<std::string> head = {"slot", "kind", "name", "default", "min", "max", "tip"};
    std::vector<std::vector<std::string>> rows;
    for (const ParamInfo& p : info.params)
        rows.push_back({std::to_string(p.slot), std::string(to_string(p.kind)), "\"" + printable(p.name) + "\"",
                        default_text(plugin, p), number_text(p.min_value), number_text(p.max_value), printable(p.tip)});
    std::vector<std::size_t> width(head.size());
    for (std::size_t c = 0; c < head.size(); ++c) {
        width[c] = head[c].size();
        for (const auto& r : rows) width[c] = std::max(width[c], r[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const bool right = c == 0 || c == 3 || c == 4 || c == 5;  // numbers line up on the right
            const std::string pad(width[c] - cells[c].size(), ' ');
            if (c + 1 == cells.size()) out += cells[c];
            else out += (right ? pad + cells[c] : cells[c] + pad) + "  ";
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::cout << out << '\n';
    };
    line(head);
    for (const auto& r : rows) line(r);
}

void print_json(const Plugin& plugin) {
    const PluginInfo& info = plugin.info();
    const ParamValues defaults = plugin.default_params();
    std::cout << "{\n  \"file\": " << json_string(plugin.path().string()) << ",\n";
    std::cout << "  \"display_name\": " << json_string(info.display_name) << ",\n";
    std::cout << "  \"subtypes\": [";
    for (std::size_t i = 0; i < info.subtypes.size(); ++i) std::cout << (i ? ", " : "") << json_string(info.subtypes[i]);
    std::cout << "],\n  \"params\": [";
    // JSON has no NaN or infinity: such limits are written as null.
    auto number = [](float v) { return std::isfinite(v) ? number_text(v) : std::string("null"); };
    for (std::size_t k = 0; k < info.params.size(); ++k) {
        const ParamInfo& p = info.params[k];
        const ParamSlot d = defaults[k];
        std::string slot_default = p.kind == ParamKind::Integer || p.kind == ParamKind::Switch ? std::to_string(d.i)
                                                                                               : number(d.f);
        std::cout << (k ? ",\n    " : "\n    ") << "{\"slot\": " << p.slot << ", \"type_code\": " << p.type_code
                  << ", \"type_code_hex\": " << json_string(hex_code(p.type_code)) << ", \"kind\": "
                  << json_string(to_string(p.kind)) << ", \"name\": " << json_string(p.name)
                  << ", \"default\": " << number(p.default_value) << ", \"min\": " << number(p.min_value)
                  << ", \"max\": " << number(p.max_value) << ", \"default_slot_value\": " << slot_default
                  << ", \"tip\": " << json_string(p.tip) << "}";
    }
    std::cout << (info.params.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace

void add_info_command(CLI::App& app) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* cmd = app.add_subcommand("info", "Describe a plug-in: display name, sub-types and parameters");
    cmd->add_option("PLUGIN", options->plugin, "Plug-in file, or a bare name such as masontex")->required();
    cmd->add_flag("--json", options->json, "Print the description as JSON");
    cmd->callback([options] {
        const Plugin plugin = Plugin::open(resolve_plugin(options->plugin));
        if (options->json) print_json(plugin);
        else print_table(plugin);
        std::cout << std::flush;
        if (!std::cout) throw std::runtime_error("cannot write to standard output");
    });
}

}  // namespace texhost::cli

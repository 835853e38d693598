// texhost info PLUGIN [--json]: the plug-in's descriptor as a table, or as JSON for scripts.
#include <algorithm>
#include <iostream>
#include <memory>

#include "host/cli_support.h"
#include "host/commands.h"
#include "host/json.h"

namespace texhost::cli {

namespace {

// Filled in by the command-line parser; held through a shared_ptr so that the callback, which runs
// after parsing and after add_info_command has returned, still reaches the parsed values.
struct InfoOptions {
    std::string plugin;
    bool json = false;
};

// The default as the host passes it: integers and switches as the whole number in the slot.
std::string default_text(const Plugin& plugin, const ParamInfo& p) {
    // A Blank entry is a spacer with no value, so its default cell shows "-" instead of reading
    // its slot.
    if (p.kind == ParamKind::Blank) return "-";
    // Reads the default block the host passes, not p.default_value. The slot number indexes that
    // block directly.
    return format_param_value(p, plugin.default_params()[static_cast<std::size_t>(p.slot)]);
}

// Prints the display name and file path, then the sub-types by index, then a column-aligned table
// with one row per parameter under a header row.
void print_table(const Plugin& plugin) {
    const PluginInfo& info = plugin.info();
    std::cout << printable(info.display_name) << "  (" << printable(plugin.path().string()) << ")\n";
    std::cout << "sub-types:";
    if (info.subtypes.empty()) std::cout << " none";
    // Sub-types print as index and quoted name, with a comma before every one after the first; two
    // sub-types "a" and "b" give ` 0 "a", 1 "b"`.
    for (std::size_t i = 0; i < info.subtypes.size(); ++i)
        std::cout << (i ? ", " : " ") << i << " \"" << printable(info.subtypes[i]) << '"';
    std::cout << "\n\n";

    // Column widths from the contents.
    const std::vector<std::string> head = {"slot", "kind", "name", "default", "min", "max", "tip"};
    // Each row holds its cells in the header's seven-column order; the width loop and the printer
    // index both by column number.
    std::vector<std::vector<std::string>> rows;
    for (const ParamInfo& p : info.params)
        rows.push_back({std::to_string(p.slot), std::string(to_string(p.kind)), "\"" + printable(p.name) + "\"",
                        default_text(plugin, p), number_text(p.min_value), number_text(p.max_value), printable(p.tip)});
    // Each column is as wide as its widest cell, header included; a "name" column whose longest
    // cell is "Mortar" with its quotes (8 characters) gets width 8.
    std::vector<std::size_t> width(head.size());
    for (std::size_t c = 0; c < head.size(); ++c) {
        width[c] = head[c].size();
        for (const auto& r : rows) width[c] = std::max(width[c], r[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // Columns 0, 3, 4 and 5 are slot, default, min and max.
            const bool right = c == 0 || c == 3 || c == 4 || c == 5;  // numbers line up on the right
            // Cannot underflow, because each width is at least the size of every cell in its
            // column.
            const std::string pad(width[c] - cells[c].size(), ' ');
            // The last column (tip) is neither padded nor followed by a separator. Trailing blanks
            // are then trimmed, so an empty tip leaves no spaces at the line's end.
            if (c + 1 == cells.size()) out += cells[c];
            else out += (right ? pad + cells[c] : cells[c] + pad) + "  ";
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::cout << out << '\n';
    };
    // The header goes through the same lambda, so it lines up with the rows.
    line(head);
    for (const auto& r : rows) line(r);
}

// Uses the same plugin_json encoder as the other JSON output, so the same descriptor gives the
// same text.
void print_json(const Plugin& plugin) {
    std::cout << json_text(plugin_json(plugin.path(), plugin.info(), plugin.default_params()));
}

}  // namespace

void add_info_command(CLI::App& app) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* cmd = app.add_subcommand("info", "Describe a plug-in: display name, sub-types and parameters");
    // Required positional argument; resolve_plugin turns a bare name or file into the path that
    // Plugin::open loads.
    cmd->add_option("PLUGIN", options->plugin, "Plug-in file, or a bare name such as masontex")->required();
    cmd->add_flag("--json", options->json, "Print the description as JSON");
    cmd->callback([options] {
        // Any exception from resolving or opening the plug-in leaves the callback before anything
        // is printed.
        const Plugin plugin = Plugin::open(resolve_plugin(options->plugin));
        if (options->json) print_json(plugin);
        else print_table(plugin);
        // Flushes first so that a write failure still held in the buffer shows up in the stream
        // state. The check below then throws instead of returning normally.
        std::cout << std::flush;
        if (!std::cout) throw std::runtime_error("cannot write to standard output");
    });
}

}  // namespace texhost::cli

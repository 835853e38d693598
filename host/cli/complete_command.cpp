// texhost complete WHAT [PLUGIN]: the words the shell completion offers, one per line, and the parameter
// descriptions the manual page is generated from. Hidden from --help: it is the completion script's and the
// manual's interface, not a user's command.
#include <iostream>
#include <memory>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/worker/engine_factory.h"
#include "host/look/presets.h"

namespace texhost::cli {

namespace {

struct CompleteOptions {
    std::string what;
    std::string plugin;
};

// What a parameter holds, for the manual: "float, 0 to 20, default 1" or "switch, default on".
std::string param_summary(const PluginDescription& plugin, const ParamInfo& p) {
    const std::string value = format_param_value(p, plugin.defaults[static_cast<std::size_t>(p.slot)]);
    if (p.kind == ParamKind::Switch) return "switch, default " + value;
    return std::string(p.kind == ParamKind::Integer ? "integer" : "float") + ", " + number_text(p.min_value) +
           " to " + number_text(p.max_value) + ", default " + value;
}

// Every plug-in texhost finds, with each parameter and its description: a heading line per plug-in, a line
// indented by two per parameter and its description indented by six (host/shell/make_man_page.cmake reads this).
void print_params_doc() {
    for (const KnownPlugin& k : known_plugins()) {
        const PluginDescription plugin = describe_plugin(k.path, worker_process_options());
        const PluginInfo& info = plugin.info;
        const ParamDocs docs = plugin_data(k.path, info, plugin.defaults).param_docs;
        std::cout << printable(info.display_name) << " (" << printable(k.name) << ")\n";
        for (const ParamInfo& p : info.params) {
            if (p.kind == ParamKind::Blank) continue;
            std::cout << "  " << printable(p.name) << ": " << param_summary(plugin, p) << '\n';
            if (const auto doc = docs.find(p.name); doc != docs.end()) std::cout << "      " << printable(doc->second) << '\n';
        }
    }
}

void print_words(const CompleteOptions& o) {
    if (o.what == "plugins") {
        for (const KnownPlugin& p : known_plugins()) std::cout << p.name << '\n';
        return;
    }
    // Read in a worker process.
    const PluginDescription plugin = describe_plugin(resolve_plugin(o.plugin), worker_process_options());
    const PluginInfo& info = plugin.info;
    if (o.what == "params") {
        for (const ParamInfo& p : info.params)
            if (!trim(p.name).empty()) std::cout << printable(p.name) << '\n';
    } else if (o.what == "subtypes") {
        for (const std::string& s : info.subtypes) std::cout << printable(s) << '\n';
    } else if (o.what == "presets") {
        // Names as --preset takes them; the completion script quotes the blanks in them.
        for (const Look& look : plugin_presets(plugin.path, info, plugin.defaults))
            std::cout << printable(look.name) << '\n';
    } else {
        throw UsageError("complete: 'plugins', 'params PLUGIN', 'subtypes PLUGIN', or 'presets PLUGIN'");
    }
}

}  // namespace

void add_complete_command(Command& app) {
    auto o = std::make_shared<CompleteOptions>();
    Command* cmd = app.add_subcommand("complete", "Words for shell completion");
    cmd->group("");  // hidden from --help
    cmd->add_option("WHAT", o->what)->required();
    cmd->add_option("PLUGIN", o->plugin);
    cmd->callback([o] {
        // Completion must never print an error into the user's command line. The manual's text is built from
        // every plug-in: a failure there must fail the build, not leave a section out.
        if (o->what == "params-doc") {
            print_params_doc();
            return;
        }
        try {
            print_words(*o);
        } catch (const std::exception&) {
        }
    });
}

}  // namespace texhost::cli

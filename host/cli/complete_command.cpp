// texhost complete WHAT [PLUGIN]: the words the shell completion offers, one per line. Hidden from --help: it is
// the completion script's interface, not a user's command.
#include <iostream>
#include <memory>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/worker/engine_factory.h"

namespace texhost::cli {

namespace {

struct CompleteOptions {
    std::string what;
    std::string plugin;
};

void print_words(const CompleteOptions& o) {
    if (o.what == "plugins") {
        for (const KnownPlugin& p : known_plugins()) std::cout << p.name << '\n';
        return;
    }
    // Read in a worker process.
    const PluginInfo info = describe_plugin(resolve_plugin(o.plugin), worker_process_options()).info;
    if (o.what == "params") {
        for (const ParamInfo& p : info.params)
            if (!trim(p.name).empty()) std::cout << printable(p.name) << '\n';
    } else if (o.what == "subtypes") {
        for (const std::string& s : info.subtypes) std::cout << printable(s) << '\n';
    } else {
        throw UsageError("complete: 'plugins', 'params PLUGIN' or 'subtypes PLUGIN'");
    }
}

}  // namespace

void add_complete_command(CLI::App& app) {
    auto o = std::make_shared<CompleteOptions>();
    CLI::App* cmd = app.add_subcommand("complete", "Words for shell completion");
    cmd->group("");  // hidden from --help
    cmd->add_option("WHAT", o->what)->required();
    cmd->add_option("PLUGIN", o->plugin);
    cmd->callback([o] {
        // Completion must never print an error into the user's command line.
        try {
            print_words(*o);
        } catch (const std::exception&) {
        }
    });
}

}  // namespace texhost::cli

// texhost: describe texture plug-ins, render them to PNG, OpenEXR and normal maps, and build a gallery of them.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "frame/plugin_api.h"
#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/worker/child.h"

#ifndef TEXHOST_VERSION
#define TEXHOST_VERSION "unknown"
#endif

namespace {

// "texhost" or "texhost render": the command a message is about.
std::string command_name(const CLI::App& app) {
    const auto parsed = app.get_subcommands();
    return parsed.empty() ? std::string("texhost") : "texhost " + parsed.front()->get_name();
}

}  // namespace

int main(int argc, char** argv) {
    // Plug-ins run in worker processes that are this program started again (host/worker/child.h).
    texhost::run_render_worker_if_asked(argc, argv);
    CLI::App app{"texhost: describe texture plug-ins and render them to images.\n"
                 "A PLUGIN is a plug-in file, or a name (e.g. masontex or MasonTex) of a plug-in beside texhost."};
    app.name("texhost");
    app.require_subcommand(1);
    app.set_version_flag("--version",
                         "texhost " TEXHOST_VERSION ", plug-in interface version " +
                             std::to_string(PLUGIN_API_VERSION));
    // Usage faults are one line in texhost's own words, pointing at the help of the command they are about.
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        const std::string command = command_name(*failed);
        return command + ": " + texhost::cli::usage_message(*failed, e) + " (see " + command + " --help)\n";
    });

    texhost::cli::Command commands(&app);
    texhost::cli::add_info_command(commands);
    texhost::cli::add_render_command(commands);
    texhost::cli::add_gallery_command(commands);
    texhost::cli::add_serve_command(commands);
    texhost::cli::add_complete_command(commands);

    // A first word that is no command gets a suggestion rather than CLI11's "a subcommand is required".
    if (argc > 1 && argv[1][0] != '-' && !texhost::cli::has_command(app, argv[1])) {
        std::cerr << "texhost: " << texhost::cli::unknown_command_message(app, argv[1]) << '\n';
        return 2;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        std::cerr << command_name(app) << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}

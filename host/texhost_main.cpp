// texhost: describe texture plug-ins, render them to PNG, OpenEXR and normal maps, and build a gallery of them.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "host/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"texhost: describe texture plug-ins and render them to images.\n"
                 "A PLUGIN is a plug-in file, or a bare name (e.g. masontex) looked up beside texhost."};
    app.name("texhost");
    app.require_subcommand(1);
    // Usage faults are one line, like every other error.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("texhost: ") + e.what() + " (see texhost --help)\n";
    });

    texhost::cli::add_info_command(app);
    texhost::cli::add_render_command(app);
    texhost::cli::add_gallery_command(app);
    texhost::cli::add_serve_command(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        std::cerr << "texhost: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

// The texhost sub-commands. Each adds itself to the application and runs from its CLI11 callback; a fault is
// thrown as an exception whose text main() prints as one line.
#pragma once

#include <CLI/CLI.hpp>

namespace texhost::cli {

void add_info_command(CLI::App& app);     // texhost info PLUGIN [--json]
void add_render_command(CLI::App& app);   // texhost render PLUGIN -o FILE ...
void add_gallery_command(CLI::App& app);  // texhost gallery [DIR] -o OUTDIR
void add_serve_command(CLI::App& app);    // texhost serve [DIR]
void add_complete_command(CLI::App& app); // texhost complete WHAT [PLUGIN]: words for the shell completion

}  // namespace texhost::cli

// The texhost sub-commands. Each adds itself to the application (through Command, host/cli/cli_support.h) and runs
// from its callback; a fault is thrown as an exception whose text main() prints as one line.
#pragma once

namespace texhost::cli {

class Command;

void add_info_command(Command& app);      // texhost info PLUGIN [--json]
void add_render_command(Command& app);    // texhost render PLUGIN -o FILE ...
void add_gallery_command(Command& app);   // texhost gallery [DIR] -o OUTDIR
void add_serve_command(Command& app);     // texhost serve [DIR]
void add_complete_command(Command& app);  // texhost complete WHAT [PLUGIN]: words for the shell completion

}  // namespace texhost::cli

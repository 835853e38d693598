// texhost serve [DIR]: the live preview page for every plug-in in a folder (see host/serve.h).
#include <CLI/CLI.hpp>
#include <memory>

#include "host/cli_support.h"
#include "host/serve.h"

namespace texhost::cli {

// The options are bound to *o and *dir, which must outlive this function because parsing fills
// them later; the callback's copies of both shared pointers keep them alive until it runs.
void add_serve_command(CLI::App& app) {
    auto o = std::make_shared<ServeOptions>();
    auto dir = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("serve", "Serve a live preview page: tune any plug-in in a browser");
    cmd->footer(
        "Lists every plug-in in DIR (default: the plug-in folder beside texhost) on a local web page, with\n"
        "controls built from its parameter table, and shows its value image and normal map as they change.\n"
        "Listens on 127.0.0.1 (this machine only) unless --host says otherwise.\n\n"
        "Example: texhost serve build/release/plugins   (then open the address it prints)");
    // DIR is optional: when it is not given it stays empty, and the callback then searches beside
    // texhost.
    cmd->add_option("DIR", *dir, "Folder of plug-in files (*.so)");
    cmd->add_option("--host", o->host, "Address to listen on; anything but 127.0.0.1/localhost/::1 is reachable "
                                       "from other machines")
        ->capture_default_str();
    cmd->add_option("--port", o->port, "Port to listen on (0 picks a free one)")->capture_default_str();
    cmd->add_option("--max-size", o->max_size, "Largest image side a request may ask for")->capture_default_str();
    cmd->add_option("--max-osa", o->max_osa, "Largest \"OSA\" a request may ask for")->capture_default_str();
    cmd->add_option("--size", o->default_size, "Image side the page starts with")->capture_default_str();
    cmd->add_option("--threads", o->render_threads, "Threads per render (0 = every core)")->capture_default_str();
    cmd->add_option("--concurrent-renders", o->concurrent_renders, "Renders running at once, over all plug-ins")
        ->capture_default_str();
    // The flag can only turn logging off; without it, o->log keeps its ServeOptions default.
    cmd->add_flag("-q,--quiet", [o](std::int64_t) { o->log = false; }, "Do not log refused requests");
    cmd->callback([o, dir] {
        // With no DIR, the first existing directory among plugin_search_dirs() wins, taken in
        // their order; a path that cannot be checked (ec set) counts as absent instead of
        // throwing.
        if (dir->empty()) {
            for (const std::filesystem::path& d : plugin_search_dirs()) {
                std::error_code ec;
                if (std::filesystem::is_directory(d, ec)) {
                    o->plugin_dir = d;
                    break;
                }
            }
            // None of the search folders exists, so the user must name one.
            if (o->plugin_dir.empty()) throw UsageError("no plug-in folder found beside texhost: give DIR");
        } else {
            o->plugin_dir = *dir;
        }
        // Reached only after a plug-in folder has been chosen, either given or found.
        run_server(*o);
    });
}

}  // namespace texhost::cli

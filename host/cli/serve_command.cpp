// texhost serve [DIR]: the live preview page for every plug-in in a folder (the server: host/serve/server.h). The
// command owns the process's signals: it serves until SIGINT or SIGTERM, then stops the server and returns.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <memory>

#include "host/cli/cli_support.h"
#include "host/cli/commands.h"
#include "host/serve/address.h"
#include "host/worker/child.h"
#include "host/serve/server.h"

namespace texhost::cli {

namespace {

// Starts a PreviewServer, prints the address to open (and a warning when it is reachable from other machines), and
// serves until SIGINT or SIGTERM.
void run_server(const ServeOptions& options) {
    // SIGINT and SIGTERM are taken by this thread alone (sigwait below): block them before any server thread
    // starts, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    struct RestoreMask {
        const sigset_t& mask;
        ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};

    PreviewServer server(options);
    for (const std::string& problem : server.load_problems())
        std::cerr << "texhost serve: skipped " << problem << '\n';
    if (!serve::is_loopback_host(options.host)) {
        std::cerr << "\n*** WARNING: texhost serve is listening on " << options.host << ":" << server.port()
                  << ", BEYOND THIS MACHINE.\n*** Anyone who can reach this address can use it and make it "
                     "render. Use --host 127.0.0.1 unless you mean it.\n\n";
    }
    std::cout << "texhost serve: live preview of the plug-ins in " << options.plugin_dir.string() << '\n';
    const bool any_address = options.host == "0.0.0.0" || options.host == "::" || options.host == "[::]";
    if (any_address)
        std::cout << "Open http://127.0.0.1:" << server.port() << "/ in a browser on this machine, or port "
                  << server.port() << " of its address from another (Ctrl-C stops the server)." << std::endl;
    else
        std::cout << "Open " << server.url() << " in a browser (Ctrl-C stops the server)." << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    // A second signal ends the process at once, whatever the stop is waiting for.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    std::cout << "texhost serve: stopping" << std::endl;
    server.stop();  // cancels running renders: within one plug-in call
}

}  // namespace

void add_serve_command(Command& app) {
    auto o = std::make_shared<ServeOptions>();
    o->renderer = worker_process_options();
    auto dir = std::make_shared<std::string>();
    // --size and --threads, read as `render` reads them.
    auto setting = std::make_shared<SettingOptions>();
    Command* cmd = app.add_subcommand("serve", "Serve a live preview page: tune any plug-in in a browser");
    cmd->footer(
        "Lists every plug-in in DIR (default: the plug-in folder beside texhost) on a local web page, with\n"
        "controls built from its parameter table, and shows its value image and normal map as they change.\n"
        "Listens on 127.0.0.1 (this machine only) unless --host says otherwise.\n\n"
        "Example: texhost serve   (then open the address it prints)");
    cmd->add_option("DIR", *dir, "Folder of plug-in files (*.so)");
    cmd->add_option("--host", o->host, "Address to listen on; anything but 127.0.0.1/localhost/::1 is reachable "
                                       "from other machines")
        ->capture_default_str();
    cmd->add_option("--port", o->port, "Port to listen on (0 picks a free one)")->capture_default_str();
    cmd->add_option("--max-size", o->max_size, "Largest image side a request may ask for")->capture_default_str();
    cmd->add_option("--max-osa", o->max_osa, "Largest \"OSA\" a request may ask for")->capture_default_str();
    setting->add(cmd, Setting::Size, "Image side N the page starts with (default " + std::to_string(o->default_size) + ")");
    setting->add(cmd, Setting::Threads, "Threads per render (0 = every core)");
    cmd->add_option("--concurrent-renders", o->concurrent_renders, "Renders running at once, over all plug-ins")
        ->capture_default_str();
    cmd->add_option("--render-time-limit", o->render_time_limit, "Seconds a render may take before it is stopped")
        ->capture_default_str();
    cmd->add_option("--max-connections", o->max_connections, "Connections open at once; more are closed at once")
        ->capture_default_str();
    cmd->add_option("--request-timeout", o->request_timeout,
                    "Seconds a request may take to arrive whole (and a connection may stay silent)")
        ->capture_default_str();
    cmd->add_flag("-q,--quiet", [o](std::int64_t) { o->log = false; }, "Do not log refused requests");
    cmd->callback([o, dir, setting] {
        RenderSetting given;
        given.width = given.height = o->default_size;
        setting->apply(given, nullptr);
        if (given.width != given.height)
            throw UsageError("bad --size '" + printable(setting->text(Setting::Size)) +
                             "': the page starts with a square image (one number N)");
        o->default_size = given.width;
        o->render_threads = given.threads;
        o->plugin_dir = dir->empty() ? default_plugin_dir() : std::filesystem::path(*dir);
        run_server(*o);
    });
}

}  // namespace texhost::cli

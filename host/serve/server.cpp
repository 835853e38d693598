#include "host/serve/server.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "host/image_io.h"
#include "host/json.h"
#include "host/serve/address.h"
#include "host/serve/plugins.h"
#include "host/serve/query.h"
#include "host/serve/web/assets.h"
#include "host/text.h"

namespace texhost {

using serve::RequestError;

namespace {

std::string json_error_text(std::string_view message) { return json_text(json_error(message)); }

// A file-name-safe version of a name (letters, digits, '-' and '_').
std::string file_safe(std::string_view name) {
    std::string out;
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return out;
}

// The query of a request as the query reader takes it.
serve::QueryParams query_params(const httplib::Request& request) {
    return serve::QueryParams(request.params.begin(), request.params.end());
}

}  // namespace

struct PreviewServer::Impl {
    ServeOptions options;
    std::optional<serve::ServedPlugins> plugins;
    std::string plugins_json;  // the answer of GET /api/plugins, built once

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::once_flag stopped;

    explicit Impl(const ServeOptions& o) : options(o) {}

    void check_options() const;
    void build_plugins_json();
    void install_routes();
    void bind_and_start();

    void answer_render(const httplib::Request& request, httplib::Response& response);
    void log(const std::string& line) const {
        if (options.log) std::cerr << "texhost serve: " << line << '\n';
    }
};

void PreviewServer::Impl::check_options() const {
    const ServeOptions& o = options;
    auto need = [](bool ok, const std::string& what) {
        if (!ok) throw ServeError(what);
    };
    need(o.port >= 0 && o.port <= 65535, "--port must be 0 to 65535");
    need(o.max_size >= 1 && o.max_size <= 16384, "--max-size must be 1 to 16384");
    need(o.default_size >= 1 && o.default_size <= o.max_size, "the default image size must be 1 to --max-size");
    need(o.max_osa >= 1, "--max-osa must be 1 or more");
    need(o.render_threads >= 0 && o.render_threads <= 1024, "--threads must be 0 (every core) to 1024");
    need(o.concurrent_renders >= 1 && o.concurrent_renders <= 64, "--concurrent-renders must be 1 to 64");
    need(o.http_threads >= 1 && o.http_threads <= 256, "the HTTP thread count must be 1 to 256");
    need(std::isfinite(o.queue_timeout) && o.queue_timeout > 0.0 && o.queue_timeout <= 3600.0,
         "the queue timeout must be above 0 and at most 3600 seconds");
    need(!o.host.empty(), "--host must not be empty");
}

void PreviewServer::Impl::build_plugins_json() {
    const Json catalogue = {
        {"limits",
         {{"max_size", options.max_size}, {"max_osa", options.max_osa}, {"default_size", options.default_size}}},
        {"command", options.render_command},
        {"plugins", plugins->describe()},
        {"unusable", plugins->load_problems()},
    };
    plugins_json = json_text(catalogue);
}

void PreviewServer::Impl::answer_render(const httplib::Request& request, httplib::Response& response) {
    const serve::QueryLimits limits{options.max_size, options.max_osa, options.default_size};
    const serve::RenderQuery s = serve::parse_render_query(query_params(request), plugins->choices(), limits);
    const auto wait = std::chrono::duration_cast<serve::ServedPlugins::Clock::duration>(
        std::chrono::duration<double>(options.queue_timeout));
    const std::shared_ptr<const RenderResult> result =
        plugins->render(s, options.render_threads, serve::ServedPlugins::Clock::now() + wait);
    const serve::QueryPlugin& plugin = plugins->choices()[s.plugin];

    Bytes bytes;
    std::string type = "image/png";
    std::string file = file_safe(plugin.name);
    if (!plugin.info->subtypes.empty()) file += "-" + file_safe(plugin.info->subtypes[static_cast<std::size_t>(s.subtype)]);
    file += "-" + std::to_string(s.width) + "x" + std::to_string(s.height);
    if (s.format == serve::ResponseFormat::Exr) {
        bytes = encode_exr(result->value.data(), result->has_normal() ? result->normal.data() : nullptr,
                           result->width, result->height);
        type = "image/x-exr";
        file += ".exr";
    } else if (s.kind == serve::ImageKind::Normal) {
        if (!result->has_normal())
            throw serve::bad_request("no normal map: the plug-in returned no normal (\"Analytic BumpMp\" is off)");
        bytes = encode_normal_map_png(result->normal.data(), result->width, result->height);
        file += "-normal.png";
    } else {
        bytes = encode_value_png(result->value.data(), result->width, result->height);
        file += ".png";
    }

    std::string out_of_range;
    for (int slot : s.out_of_range) out_of_range += (out_of_range.empty() ? "" : ",") + std::to_string(slot);
    if (!out_of_range.empty()) response.set_header("X-Texhost-Out-Of-Range", out_of_range);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.4f", result->seconds);
    response.set_header("X-Texhost-Render-Seconds", seconds);
    if (s.download) response.set_header("Content-Disposition", "attachment; filename=\"" + file + "\"");
    response.set_content(std::string(bytes.begin(), bytes.end()), type.c_str());
}

void PreviewServer::Impl::install_routes() {
    server.new_task_queue = [n = options.http_threads] { return new httplib::ThreadPool(static_cast<std::size_t>(n)); };
    // SO_REUSEADDR only (a restart may bind while old connections linger), not SO_REUSEPORT: a second server on
    // a port in use must fail rather than share the port.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(64 * 1024);  // the API takes no request bodies
    server.set_read_timeout(10);
    server.set_write_timeout(30);
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"Content-Security-Policy",
                                 "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' blob:; "
                                 "object-src 'none'; base-uri 'none'; frame-ancestors 'none'"}});

    // Served only under the names of this machine while bound to it, so that a web page elsewhere cannot reach it
    // through a host name that it points at this machine.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (!serve::host_header_allowed(options.host, request.get_header_value("Host"))) {
            response.status = 403;
            response.set_content(json_error_text("this server answers only requests addressed to this machine"),
                                 "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Every handler answers every failure itself: no exception leaves it.
    auto guarded = [this](auto handler) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            std::string error;
            int status = 500;
            try {
                handler(request, response);
                return;
            } catch (const RequestError& e) {
                status = e.status;
                error = e.what();
            } catch (const std::exception& e) {
                error = std::string("the server could not answer: ") + e.what();
            } catch (...) {
                error = "the server could not answer";
            }
            try {
                response.status = status;
                response.set_header("Cache-Control", "no-store");
                response.set_content(json_error_text(error), "application/json");
                log(std::to_string(status) + " " + request.path + ": " + error);
            } catch (...) {
                response.status = 500;
            }
        };
    };

    server.Get("/api/plugins", guarded([this](const httplib::Request&, httplib::Response& response) {
                   response.set_header("Cache-Control", "no-store");
                   response.set_content(plugins_json, "application/json");
               }));
    server.Get("/api/render", guarded([this](const httplib::Request& request, httplib::Response& response) {
                   response.set_header("Cache-Control", "no-store");
                   answer_render(request, response);
               }));
    server.Get("/api/.*", guarded([](const httplib::Request& request, httplib::Response&) {
                   throw RequestError(404, "no such endpoint: " + echo(request.path));
               }));
    server.Get("/.*", guarded([](const httplib::Request& request, httplib::Response& response) {
                   const std::string path = request.path == "/" ? "/index.html" : request.path;
                   for (const web::Asset& a : web::assets()) {
                       if (a.path == path) {
                           response.set_header("Cache-Control", "no-cache");
                           response.set_content(std::string(a.body), std::string(a.content_type).c_str());
                           return;
                       }
                   }
                   throw RequestError(404, "no such page: " + echo(request.path));
               }));

    // A last resort: the handlers catch everything themselves.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content(json_error_text("the server could not answer"), "application/json");
    });
}

void PreviewServer::Impl::bind_and_start() {
    // cpp-httplib wants an IPv6 address bare, as getaddrinfo reads it.
    std::string host = options.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (options.port == 0) {
        port = server.bind_to_any_port(host);
        if (port < 0) throw ServeError("cannot listen on " + options.host + " (no such address on this machine?)");
    } else {
        if (!server.bind_to_port(host, options.port))
            throw ServeError("cannot listen on " + options.host + ":" + std::to_string(options.port) +
                             " (port in use, or no such address on this machine?)");
        port = options.port;
    }
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() only takes effect once the server runs: wait for it, so that a stop right after the start is not lost.
    for (int waited = 0; !server.is_running() && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PreviewServer::PreviewServer(const ServeOptions& options) : impl_(std::make_unique<Impl>(options)) {
    impl_->check_options();
    if (impl_->options.render_command.empty()) {
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        impl_->options.render_command = ec ? "texhost" : self.string();
    }
    impl_->plugins.emplace(impl_->options.plugin_dir, impl_->options.concurrent_renders);
    impl_->build_plugins_json();
    impl_->install_routes();
    impl_->bind_and_start();
}

PreviewServer::~PreviewServer() { stop(); }

int PreviewServer::port() const { return impl_->port; }

std::string PreviewServer::url() const {
    const std::string& h = impl_->options.host;
    const bool v6 = h.find(':') != std::string::npos && h.front() != '[';
    return "http://" + (v6 ? "[" + h + "]" : h) + ":" + std::to_string(impl_->port) + "/";
}

const std::vector<std::string>& PreviewServer::load_problems() const { return impl_->plugins->load_problems(); }

void PreviewServer::stop() {
    std::call_once(impl_->stopped, [this] {
        impl_->server.stop();
        if (impl_->thread.joinable()) impl_->thread.join();
    });
}

}  // namespace texhost

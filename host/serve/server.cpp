#include "host/serve/server.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "host/image/image_io.h"
#include "host/base/json.h"
#include "host/serve/gate.h"
#include "host/serve/http_server.h"
#include "host/serve/plugins.h"
#include "host/serve/query.h"
#include "host/serve/value_stats.h"
#include "host/serve/sender_policy.h"
#include "host/serve/zip_archive.h"
#include "host/material/compose.h"
#include "host/material/material_writer.h"
#include "host/material/single_look.h"
#include "host/serve/web/assets.h"
#include "host/base/text.h"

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

// Asks `cancel` to stop once the client of `request` has gone (it will never read the answer): looks every tenth
// of a second, from a thread of its own, until it goes out of scope.
class ClientWatch {
  public:
    ClientWatch(const http::Request& request, std::stop_source& cancel)
        : thread_([&request, &cancel](std::stop_token done) {
              std::mutex m;
              std::condition_variable_any tick;
              std::unique_lock<std::mutex> lock(m);
              while (!done.stop_requested() && !cancel.stop_requested()) {
                  if (request.client_gone && request.client_gone()) {
                      cancel.request_stop();
                      return;
                  }
                  tick.wait_for(lock, done, std::chrono::milliseconds(100), [] { return false; });
              }
          }) {}

  private:
    std::jthread thread_;
};

// The named ramps, for the page's ramp menu: name, stops (the text --ramp and the query's ramp= read) and what it
// is for.
Json named_ramps_json() {
    Json list = Json::array();
    for (const NamedRamp& r : named_ramps())
        list.push_back({{"name", r.name}, {"stops", r.stops}, {"description", r.description}});
    return list;
}

// The setting keys a query takes, for the page: key, what its value looks like, help, and the default.
Json settings_json() {
    const RenderSetting defaults;
    Json list = Json::array();
    for (const SettingKey& k : setting_keys()) {
        if (!(k.surfaces & kQuery)) continue;
        Json entry = {{"key", k.key}, {"value", k.value}, {"help", k.help}};
        if (k.setting == Setting::NormalFrom) entry["default"] = to_string(defaults.normal_from);
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

struct PreviewServer::Impl {
    ServeOptions options;
    std::optional<serve::ServedPlugins> plugins;
    std::string plugins_json;  // the answer of GET /api/plugins, built once
    // Material sets built at once (each holds its channels and files in memory): as many as renders may run.
    std::optional<serve::Gate> material_builds;

    std::stop_source stopping;  // asked when the server stops: every render and every wait for one ends
    std::unique_ptr<http::Server> server;
    std::once_flag stopped;

    explicit Impl(const ServeOptions& o) : options(o) {}

    void check_options() const;
    void build_plugins_json();
    void start();

    http::Response answer(const http::Request& request);
    http::Response error_answer(int status, const std::string& message) const;
    http::Response answer_render(const http::Request& request);
    http::Response answer_material(const http::Request& request);
    http::Response answer_look(const http::Request& request) const;
    serve::RenderQuery read_query(const http::Request& request) const;
    // The images of a query: a plain render, or for a setting with layers the look composed (one of the two set).
    struct Rendered {
        std::shared_ptr<const RenderResult> plain;
        std::shared_ptr<const serve::ComposedLook> look;
        double seconds() const { return look ? look->seconds : plain->seconds; }
    };
    Rendered render(const http::Request& request, const serve::RenderQuery& query);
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
    need(o.max_connections >= 1 && o.max_connections <= 1024, "--max-connections must be 1 to 1024");
    need(std::isfinite(o.queue_timeout) && o.queue_timeout > 0.0 && o.queue_timeout <= 3600.0,
         "the queue timeout must be above 0 and at most 3600 seconds");
    need(std::isfinite(o.request_timeout) && o.request_timeout > 0.0 && o.request_timeout <= 3600.0,
         "--request-timeout must be above 0 and at most 3600 seconds");
    need(std::isfinite(o.render_time_limit) && o.render_time_limit > 0.0 && o.render_time_limit <= 86400.0,
         "--render-time-limit must be above 0 and at most 86400 seconds");
    need(!o.host.empty(), "--host must not be empty");
}

void PreviewServer::Impl::build_plugins_json() {
    const Json catalogue = {
        {"limits",
         {{"max_size", options.max_size}, {"max_osa", options.max_osa}, {"default_size", options.default_size}}},
        {"command", options.render_command},
        {"settings", settings_json()},
        {"ramps", named_ramps_json()},
        {"plugins", plugins->describe()},
        {"unusable", plugins->load_problems()},
    };
    plugins_json = json_text(catalogue);
}

serve::RenderQuery PreviewServer::Impl::read_query(const http::Request& request) const {
    const serve::QueryLimits limits{options.max_size, options.max_osa, options.default_size};
    return serve::parse_render_query(request.query, plugins->choices(), limits);
}

// The query's render, or the last one of its plug-in when that had the same setting: a plain render, or, when the
// setting has layers (a layered preset's, or the query's), every layer rendered and composed.
PreviewServer::Impl::Rendered PreviewServer::Impl::render(const http::Request& request,
                                                                const serve::RenderQuery& s) {
    // The render stops when the server stops or the client goes, within one plug-in call.
    std::stop_source cancel;
    const std::stop_callback on_server_stop(stopping.get_token(), [&cancel] { cancel.request_stop(); });
    const ClientWatch watch(request, cancel);
    serve::ServedPlugins::RenderBounds bounds;
    bounds.threads = options.render_threads;
    bounds.deadline = serve::ServedPlugins::Clock::now() +
                      std::chrono::duration_cast<serve::ServedPlugins::Clock::duration>(
                          std::chrono::duration<double>(options.queue_timeout));
    bounds.time_limit = options.render_time_limit;
    bounds.stop = cancel.get_token();
    Rendered result;
    try {
        if (s.setting.layers.empty()) result.plain = plugins->render(s, bounds);
        else result.look = plugins->render_look(s, bounds);
    } catch (const LookError& e) {
        throw serve::bad_request(e.what());
    } catch (const RenderStopped& stop) {
        if (stop.reason() == RenderStopped::Reason::TimeLimit)
            throw RequestError(503, "the render took longer than this server's limit of " +
                                        number_text(options.render_time_limit) +
                                        " s (--render-time-limit); a smaller size, \"OSA\" or \"Noise Depth\" "
                                        "renders faster");
        throw RequestError(503, stopping.stop_requested() ? "the server is stopping"
                                                          : "the client left before its render was done");
    }
    return result;
}

http::Response PreviewServer::Impl::answer_render(const http::Request& request) {
    const serve::RenderQuery s = read_query(request);
    // The descriptor the query was checked against, and the render runs with (the served one never changes).
    const serve::QueryPlugin& plugin = plugins->choices()[s.plugin];
    const std::shared_ptr<const PluginInfo> info = plugin.info;
    const Rendered rendered = render(request, s);
    http::Response response;
    response.headers.emplace_back("Cache-Control", "no-store");

    const RenderSetting& setting = s.setting;
    const ValueEncoding& shown = setting.value;
    const int threads = std::max(options.render_threads, 1);
    Bytes bytes;
    std::string type = "image/png";
    std::string file = file_safe(plugin.name);
    if (setting.subtype >= 0 && static_cast<std::size_t>(setting.subtype) < info->subtypes.size())
        file += "-" + file_safe(info->subtypes[static_cast<std::size_t>(setting.subtype)]);
    file += "-" + std::to_string(setting.width) + "x" + std::to_string(setting.height);
    // A channel of the look's material: the composed one, or a plain render's as the material set makes it.
    const auto material_map = [&](MaterialMap map, const char* suffix) {
        bytes = rendered.look ? encode_material_map(rendered.look->images.material, map, threads)
                              : encode_material_map(single_look_material(*rendered.plain, shown,
                                                                         setting.normal_map.strength),
                                                    map, threads);
        file += suffix;
    };
    if (rendered.look) {
        // A layered look: the images `texhost render` writes for it (the value PNG is the base colour; the EXR
        // the composite height with the linear colour; the normal map the composite height's).
        const LookImages& look = rendered.look->images;
        response.headers.emplace_back("X-Texhost-Layers", std::to_string(setting.layers.size() + 1));
        if (s.format == serve::ResponseFormat::Exr) {
            bytes = encode_look_image(look, ImageFormat::Exr, shown.bit_depth, setting.exr, threads);
            type = "image/x-exr";
            file += ".exr";
        } else if (s.kind == serve::ImageKind::Normal) {
            bytes = encode_normal_map_png(look.bump.data(), look.material.width, look.material.height,
                                          setting.normal_map);
            file += "-normal.png";
        } else if (s.kind == serve::ImageKind::Value) {
            bytes = encode_look_image(look, ImageFormat::Png, shown.bit_depth, {}, threads);
            file += ".png";
            // The figures of the base layer's values, which the value range maps onto its ramp.
            response.headers.emplace_back(
                "X-Texhost-Value-Stats",
                serve::value_stats(look.base_value.data(), look.base_value.size(), shown.lo, shown.hi).dump());
        }
    } else {
        const RenderResult& result = *rendered.plain;
        if (s.format == serve::ResponseFormat::Exr) {
            bytes = encode_exr(result.value.data(), result.has_normal() ? result.normal.data() : nullptr,
                               result.width, result.height, &shown);
            type = "image/x-exr";
            file += ".exr";
        } else if (s.kind == serve::ImageKind::Normal) {
            if (!result.has_normal())
                throw serve::bad_request("no normal map: the plug-in returned no normal (\"Analytic BumpMp\" is off)");
            bytes = encode_normal_map_png(result.normal.data(), result.width, result.height, setting.normal_map);
            file += "-normal.png";
        } else if (s.kind == serve::ImageKind::Value) {
            bytes = encode_value_png(result.value.data(), result.width, result.height, shown);
            file += ".png";
            response.headers.emplace_back(
                "X-Texhost-Value-Stats",
                serve::value_stats(result.value.data(), result.value.size(), shown.lo, shown.hi).dump());
        }
    }
    if (s.format == serve::ResponseFormat::Png) {
        if (s.kind == serve::ImageKind::Colour) material_map(MaterialMap::BaseColour, "-colour.png");
        else if (s.kind == serve::ImageKind::Height) material_map(MaterialMap::Height, "-height.png");
        else if (s.kind == serve::ImageKind::Roughness) material_map(MaterialMap::Roughness, "-roughness.png");
    }

    std::string out_of_range;
    for (int slot : s.out_of_range) out_of_range += (out_of_range.empty() ? "" : ",") + std::to_string(slot);
    if (!out_of_range.empty()) response.headers.emplace_back("X-Texhost-Out-Of-Range", out_of_range);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.4f", rendered.seconds());
    response.headers.emplace_back("X-Texhost-Render-Seconds", seconds);
    if (s.download) response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file + "\"");
    response.content_type = type;
    response.body.assign(bytes.begin(), bytes.end());
    return response;
}

http::Response PreviewServer::Impl::answer_material(const http::Request& request) {
    const serve::RenderQuery s = read_query(request);
    const RenderSetting& setting = s.setting;
    if (static_cast<long long>(setting.width) * setting.height > kMaxMaterialPixels)
        throw serve::bad_request("a material download is at most " + std::to_string(kMaxMaterialPixels) +
                                 " pixels (2048 x 2048); texhost render --material writes larger sets");
    const serve::QueryPlugin& plugin = plugins->choices()[s.plugin];
    const Rendered rendered = render(request, s);

    // Building the set waits for its turn like a render: at most as many at once as renders, within the queue time.
    const auto deadline = serve::Gate::Clock::now() + std::chrono::duration_cast<serve::Gate::Clock::duration>(
                                                          std::chrono::duration<double>(options.queue_timeout));
    if (!material_builds->enter_until(deadline, stopping.get_token()))
        throw RequestError(503, stopping.stop_requested() ? "the server is stopping" : "the server is busy; try again");
    const serve::GateGuard leave{*material_builds};

    // The material's name: the preset's, or the plug-in's.
    MaterialOptions material;
    material.name = plugin.info->display_name;
    for (const auto& [key, value] : request.query)
        if (const Look* look = key == "preset" ? find_look(plugin.presets, value) : nullptr) material.name = look->name;
    material.normal = setting.normal_map.y_down ? NormalConvention::DirectX : NormalConvention::OpenGl;
    material.threads = std::max(options.render_threads, 1);
    const std::string folder = file_safe(plugin.name) + "-" + file_safe(material.name) + "-" +
                               std::to_string(setting.width) + "x" + std::to_string(setting.height) + "-material";
    // A layered look's set is its composed material, as `texhost render --material` writes it.
    std::optional<MaterialImages> single;
    if (!rendered.look) single = single_look_material(*rendered.plain, setting.value, setting.normal_map.strength);
    const Bytes zip = serve::zip_archive(
        encode_material(rendered.look ? rendered.look->images.material : *single, material), folder);

    http::Response response;
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + folder + ".zip\"");
    response.content_type = "application/zip";
    response.body.assign(zip.begin(), zip.end());
    return response;
}

// The query's setting as a look file: `texhost render PLUGIN --params FILE` starts from the same setting (the
// image size, z, seed and the normal map's orientation are options of the command, not of a look).
http::Response PreviewServer::Impl::answer_look(const http::Request& request) const {
    const serve::RenderQuery s = read_query(request);
    const serve::QueryPlugin& plugin = plugins->choices()[s.plugin];
    const Look look = s.setting.to_look(plugin.info->display_name);
    http::Response response;
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("Content-Disposition",
                                  "attachment; filename=\"" + file_safe(plugin.name) + "-look.json\"");
    response.content_type = "application/json";
    response.body = json_text(looks_file_json(*plugin.info, {look}, plugin.defaults));
    return response;
}

http::Response PreviewServer::Impl::error_answer(int status, const std::string& message) const {
    http::Response response;
    response.status = status;
    response.content_type = "application/json";
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = json_error_text(message);
    return response;
}

http::Response PreviewServer::Impl::answer(const http::Request& request) {
    try {
        // The API and the page are read only: GET (and HEAD, which the library answers without the body).
        if (request.method != "GET" && request.method != "HEAD")
            throw RequestError(405, "method " + echo(request.method) + " is not allowed here (GET only)");
        serve::SenderHeaders sender{request.method,
                                    request.path,
                                    request.header("Host"),
                                    request.has_header("Origin")
                                        ? std::optional<std::string>(request.header("Origin"))
                                        : std::nullopt,
                                    request.header("Sec-Fetch-Site"),
                                    request.header("Sec-Fetch-Mode"),
                                    request.header("Sec-Fetch-Dest")};
        if (const std::optional<serve::SenderRefusal> refusal = serve::check_sender(sender, options.host))
            throw RequestError(refusal->status, refusal->message);

        if (request.path == "/api/plugins") {
            http::Response response;
            response.content_type = "application/json";
            response.headers.emplace_back("Cache-Control", "no-store");
            response.body = plugins_json;
            return response;
        }
        if (request.path == "/api/render") return answer_render(request);
        if (request.path == "/api/material") return answer_material(request);
        if (request.path == "/api/look") return answer_look(request);
        if (request.path.starts_with("/api/")) throw RequestError(404, "no such endpoint: " + echo(request.path));
        const std::string path = request.path == "/" ? "/index.html" : request.path;
        for (const web::Asset& a : web::assets()) {
            if (a.path == path) {
                http::Response response;
                response.content_type = a.content_type;
                response.headers.emplace_back("Cache-Control", "no-cache");
                response.body = a.body;
                return response;
            }
        }
        throw RequestError(404, "no such page: " + echo(request.path));
    } catch (const RequestError& e) {
        log(std::to_string(e.status) + " " + echo(request.path) + ": " + e.what());
        return error_answer(e.status, e.what());
    } catch (const std::exception& e) {
        log("500 " + echo(request.path) + ": " + e.what());
        return error_answer(500, std::string("the server could not answer: ") + e.what());
    }
}

void PreviewServer::Impl::start() {
    http::Limits limits;
    limits.max_connections = static_cast<unsigned>(options.max_connections);
    limits.request_timeout = options.request_timeout;
    const http::Fields headers = {
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' blob:; object-src 'none'; "
         "base-uri 'none'; frame-ancestors 'none'"},
    };
    try {
        server = std::make_unique<http::Server>(
            options.host, options.port, limits, [this](const http::Request& r) { return answer(r); },
            [this](int status, const std::string& message) {
                // Refused before the request reached answer() (its address, head or body too large), or answer()
                // threw: logged as answer() logs its refusals.
                log(std::to_string(status) + ": " + message);
                return error_answer(status, message);
            },
            headers);
    } catch (const http::StartError& e) {
        throw ServeError(e.what());
    }
}

PreviewServer::PreviewServer(const ServeOptions& options) : impl_(std::make_unique<Impl>(options)) {
    impl_->check_options();
    impl_->material_builds.emplace(impl_->options.concurrent_renders);
    if (impl_->options.render_command.empty()) {
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        impl_->options.render_command = ec ? "texhost" : self.string();
    }
    impl_->plugins.emplace(impl_->options.plugin_dir, impl_->options.concurrent_renders, impl_->options.renderer);
    impl_->build_plugins_json();
    impl_->start();
}

PreviewServer::~PreviewServer() { stop(); }

int PreviewServer::port() const { return impl_->server->port(); }

std::string PreviewServer::url() const {
    const std::string& h = impl_->options.host;
    const bool v6 = h.find(':') != std::string::npos && h.front() != '[';
    return "http://" + (v6 ? "[" + h + "]" : h) + ":" + std::to_string(port()) + "/";
}

const std::vector<std::string>& PreviewServer::load_problems() const { return impl_->plugins->load_problems(); }

void PreviewServer::stop() {
    std::call_once(impl_->stopped, [this] {
        // Renders and waits end first (within one plug-in call), so that every connection's thread can finish.
        impl_->stopping.request_stop();
        if (impl_->server) impl_->server->stop();
    });
}

}  // namespace texhost

/*
 * Runs a local HTTP preview of every plug-in found in a folder: each plug-in gets its own
 * Renderer, the catalogue JSON is built once at start, `/api/render` turns a query into a rendered
 * PNG or EXR, and any other path serves the embedded web pages. The constructor's order is fixed:
 * check options, load plug-ins, build the catalogue, install routes, then bind and start the
 * listening thread. A render request passes parse_render_query, then render(), which admits one
 * render per plug-in at a time, answers repeats from that plug-in's last result, and caps renders
 * across all plug-ins with a shared gate. run_server blocks SIGINT and SIGTERM, waits for one, and
 * stops the server.
 */
#include "host/serve.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "host/image_io.h"
#include "host/json.h"
#include "host/plugin_host.h"
#include "host/renderer.h"
#include "host/text.h"
#include "host/web/assets.h"

namespace texhost {

namespace {

using Clock = std::chrono::steady_clock;

// Longest piece of a request that the server reads as a name or a value.
constexpr std::size_t kMaxEchoed = 64;

// The server's JSON: the catalogue and every error.
std::string json_error_text(std::string_view message) { return json_text(json_error(message)); }

// srand() seed of every oversampled render (the page's command line repeats it).
constexpr unsigned kOversamplingSeed = 1;

// ---------------------------------------------------------------------------------------------------------------
// Request failures

// A request the server refuses, with the HTTP status and a message for the page.
struct RequestError : std::runtime_error {
    // The HTTP status the guarded handler wrapper sends with this message.
    int status;
    RequestError(int status_code, const std::string& message) : std::runtime_error(message), status(status_code) {}
};

RequestError bad_request(const std::string& message) { return RequestError(400, message); }

// ---------------------------------------------------------------------------------------------------------------
// Query parsing

// A file-name-safe version of a name (letters, digits, '-' and '_').
std::string file_safe(std::string_view name) {
    // Each byte that is not an ASCII letter, a digit, '-' or '_' becomes '_', so the length is
    // kept: "a b.c" gives "a_b_c". The cast to unsigned char keeps isalnum defined for bytes above
    // 127.
    std::string out;
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return out;
}

}  // namespace

bool is_loopback_host(const std::string& host) {
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (iequals(h, "localhost")) return true;
    in_addr v4{};
    // ntohl puts the address in host order, so shifting right by 24 leaves the first octet.
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

namespace {

// The host part of a Host header ("127.0.0.1:8080", "[::1]:8080", "localhost").
std::string host_of(const std::string& header) {
    // "[::1]:8080" gives "[::1]" with its brackets, which is_loopback_host strips; a '[' with no
    // ']' comes back whole and then matches nothing.
    if (!header.empty() && header.front() == '[') {
        const auto close = header.find(']');
        return close == std::string::npos ? header : header.substr(0, close + 1);
    }
    // With no ':' find returns npos and substr keeps the whole header; an absent Host header gives
    // "", which is not loopback, so the request is refused.
    return header.substr(0, header.find(':'));
}

// ---------------------------------------------------------------------------------------------------------------
// Plug-ins and renders

// Lets at most `capacity` callers in at once; the others wait, up to a deadline. (A mutex and a condition variable
// rather than a timed mutex: ThreadSanitizer does not see a timed mutex's timed lock and reports false races.)
class Gate {
  public:
    // free_ counts the places left; every successful enter_until must be matched by exactly one
    // leave(), which GateGuard does.
    explicit Gate(int capacity) : free_(capacity) {}

    bool enter_until(Clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked again after every wake-up, so a spurious wake-up or a lost race
        // for a freed place goes back to waiting; on timeout the count is left untouched.
        if (!free_changed_.wait_until(lock, deadline, [this] { return free_ > 0; })) return false;
        --free_;
        return true;
    }

    void leave() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++free_;
        }
        // One place came free, so waking one waiter is enough.
        free_changed_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable free_changed_;
    int free_;
};

struct PluginEntry {
    std::string name;                 // file name without ".so": how requests choose it
    std::filesystem::path file;       // as found in the folder
    std::unique_ptr<Renderer> renderer;
    int osa_slot = -1;                // the integer "OSA" parameter, if the plug-in has one

    // Renders of one plug-in run one at a time; the last one is kept for the requests that follow it (the normal
    // map and the downloads of the same setting).
    Gate render_gate{1};
    // cached_key and cached are read and written only while render_gate is held.
    std::string cached_key;
    std::shared_ptr<const RenderResult> cached;
};

enum class ImageKind { Value, Normal };
enum class Format { Png, Exr };

// A validated render request.
struct RenderSettings {
    PluginEntry* plugin = nullptr;
    int subtype = 0;
    ParamValues params;
    std::vector<int> out_of_range;  // slots whose value lies outside the declared minimum and maximum
    int width = 0;
    int height = 0;
    ImageKind kind = ImageKind::Value;
    Format format = Format::Png;
    bool download = false;

    // What decides the pixels: the same key gives the same image.
    std::string key() const {
        // Subtype, size and every parameter slot's raw 32 bits; kind, format and download are left
        // out, so the value PNG, the normal map and the EXR of one setting share a single render.
        std::string k = std::to_string(subtype) + ':' + std::to_string(width) + 'x' + std::to_string(height);
        // Comparing bits rather than numbers makes 0.0f and -0.0f different keys, which costs at
        // most an extra render.
        for (const ParamSlot& s : params) k += ':' + std::to_string(std::bit_cast<uint32_t>(s));
        return k;
    }
};

// Leaves a gate when it goes out of scope.
struct GateGuard {
    Gate& gate;
    // Leaves on every way out of the scope, exceptions included, so a GateGuard must be made only
    // after a successful enter_until.
    ~GateGuard() { gate.leave(); }
};

}  // namespace

struct PreviewServer::Impl {
    ServeOptions options;
    std::vector<std::unique_ptr<PluginEntry>> plugins;
    std::vector<std::string> load_problems;
    std::string plugins_json;
    bool loopback_only = true;
    // Its capacity is concurrent_renders; a cached answer never takes a place here.
    Gate render_slots;  // renders running at once, over all plug-ins

    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Lets stop() run its body once, whether it is reached from the destructor, from run_server,
    // or both.
    std::once_flag stopped;

    explicit Impl(const ServeOptions& o) : options(o), render_slots(o.concurrent_renders) {}

    void check_options() const;
    void load_plugins();
    void build_plugins_json();
    void install_routes();
    void bind_and_start();

    PluginEntry& find_plugin(std::string_view name);
    RenderSettings parse_render_query(const httplib::Request& request);
    std::shared_ptr<const RenderResult> render(const RenderSettings& settings);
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
    // Each failed bound throws ServeError at once with that option's message, so startup stops
    // before any plug-in is loaded or port bound.
    need(o.render_threads >= 0 && o.render_threads <= 1024, "--threads must be 0 (every core) to 1024");
    need(o.concurrent_renders >= 1 && o.concurrent_renders <= 64, "--concurrent-renders must be 1 to 64");
    need(o.http_threads >= 1 && o.http_threads <= 256, "the HTTP thread count must be 1 to 256");
    // A finite, bounded timeout keeps the duration arithmetic in render() from overflowing the
    // clock's deadline.
    need(std::isfinite(o.queue_timeout) && o.queue_timeout > 0.0 && o.queue_timeout <= 3600.0,
         "the queue timeout must be above 0 and at most 3600 seconds");
    need(!o.host.empty(), "--host must not be empty");
}

void PreviewServer::Impl::load_plugins() {
    std::vector<std::filesystem::path> files;
    try {
        files = find_plugins(options.plugin_dir);
    } catch (const LoadError& e) {
        throw ServeError(e.what());
    }
    for (const std::filesystem::path& file : files) {
        try {
            auto entry = std::make_unique<PluginEntry>();
            // "marble.so" is requested as "marble"; if two files share a stem, find_plugin only
            // ever finds the first.
            entry->name = file.stem().string();
            entry->file = file;
            entry->renderer = std::make_unique<Renderer>(file);
            for (const ParamInfo& p : entry->renderer->info().params)
                if (p.kind == ParamKind::Integer && p.name == "OSA") entry->osa_slot = p.slot;
            plugins.push_back(std::move(entry));
        } catch (const std::exception& e) {
            load_problems.push_back(file.filename().string() + ": " + e.what());
        }
    }
    // The message tells an empty folder apart from one whose every plug-in failed to load.
    if (plugins.empty())
        throw ServeError("no usable plug-in in '" + options.plugin_dir.string() + "'" +
                         (files.empty() ? " (no *.so file there)" : ""));
}

void PreviewServer::Impl::build_plugins_json() {
    Json list = Json::array();
    for (const auto& e : plugins) {
        Json entry = Json{{"name", e->name}};
        entry.update(plugin_json(e->file, e->renderer->info(), e->renderer->default_params()));
        list.push_back(std::move(entry));
    }
    const Json catalogue = {
        {"limits",
         {{"max_size", options.max_size}, {"max_osa", options.max_osa}, {"default_size", options.default_size}}},
        {"command", options.render_command},
        {"plugins", std::move(list)},
        {"unusable", load_problems},
    };
    // Served byte for byte by /api/plugins; it does not change after startup.
    plugins_json = json_text(catalogue);
}

PluginEntry& PreviewServer::Impl::find_plugin(std::string_view name) {
    // Requests name a plug-in; they never give a path. Only the names found in the folder exist.
    for (const auto& e : plugins)
        if (e->name == name) return *e;
    std::string known;
    for (const auto& e : plugins) known += (known.empty() ? "" : ", ") + e->name;
    // The names listed are those that loaded, in folder order; the asked name is passed through
    // echo before it goes into the message.
    throw bad_request("unknown plug-in '" + echo(name) + "' (this server has: " + known + ")");
}

RenderSettings PreviewServer::Impl::parse_render_query(const httplib::Request& request) {
    RenderSettings s;
    std::map<std::string, std::string> query;
    // request.params may hold one key several times; copying into a map rejects repeats, and later
    // steps read each key once, in sorted key order.
    for (const auto& [key, value] : request.params) {
        if (!query.emplace(key, value).second) throw bad_request("'" + echo(key) + "' is given more than once");
    }

    const auto plugin = query.find("plugin");
    if (plugin == query.end()) throw bad_request("no plug-in given (plugin=NAME)");
    s.plugin = &find_plugin(plugin->second);
    const PluginInfo& info = s.plugin->renderer->info();
    // Defaults first, so that each "p.N" overrides one slot and the rest keep the plug-in's own
    // values.
    s.params = s.plugin->renderer->default_params();
    s.width = s.height = options.default_size;

    for (const auto& [key, value] : query) {
        if (key == "plugin") continue;
        if (key == "subtype") {
            // Checked before parsing, so no error message carries a long value.
            if (value.size() > kMaxEchoed) throw bad_request("the sub-type is too long");
            try {
                s.subtype = parse_subtype(info, value);
            } catch (const ParamError& e) {
                throw bad_request(e.what());
            }
            const int count = static_cast<int>(info.subtypes.size());
            // With no sub-types the bound becomes 1, so only 0 passes; with three, 0 to 2 pass.
            if (s.subtype < 0 || s.subtype >= std::max(count, 1))
                throw bad_request("sub-type " + std::to_string(s.subtype) + " does not exist for " + info.display_name +
                                  (count ? " (0 to " + std::to_string(count - 1) + ")" : " (it has none; use 0)"));
        } else if (key.starts_with("p.")) {
            // "p.3" names slot 3; "p.x", "p.-1" or a slot past the last gives 400.
            const std::optional<int> slot = parse_int(std::string_view(key).substr(2));
            if (!slot || *slot < 0 || *slot >= static_cast<int>(info.params.size()))
                throw bad_request("'" + echo(key) + "' names no parameter of " + info.display_name +
                                  (info.params.empty()
                                       ? " (it has none)"
                                       : " (slots 0 to " + std::to_string(info.params.size() - 1) + ")"));
            const ParamInfo& p = info.params[static_cast<std::size_t>(*slot)];
            if (value.size() > kMaxEchoed) throw bad_request("the value of \"" + p.name + "\" is too long");
            bool out_of_range = false;
            try {
                // An out-of-range value is still used; the slot is only noted and later reported
                // in the X-Texhost-Out-Of-Range header.
                s.params[static_cast<std::size_t>(*slot)] = parse_param_value(p, value, &out_of_range);
            } catch (const ParamError& e) {
                throw bad_request(e.what());
            }
            if (out_of_range) s.out_of_range.push_back(*slot);
        } else if (key == "size") {
            const std::optional<SizeText> size = parse_size_text(value);
            if (!size) throw bad_request("bad size '" + echo(value) + "' (expected N or WxH)");
            // The server's max_size bounds the sides here, below whatever the renderer itself
            // would allow.
            if (size->width < 1 || size->height < 1 || size->width > options.max_size || size->height > options.max_size)
                throw bad_request("image size " + echo(value) + " is out of range: each side 1 to " +
                                  std::to_string(options.max_size) + " pixels on this server");
            s.width = size->width;
            s.height = size->height;
        } else if (key == "kind") {
            if (value == "value") s.kind = ImageKind::Value;
            else if (value == "normal") s.kind = ImageKind::Normal;
            else throw bad_request("bad kind '" + echo(value) + "' (value or normal)");
        } else if (key == "format") {
            if (value == "png") s.format = Format::Png;
            else if (value == "exr") s.format = Format::Exr;
            else throw bad_request("bad format '" + echo(value) + "' (png or exr)");
        } else if (key == "download") {
            if (value != "0" && value != "1") throw bad_request("bad download '" + echo(value) + "' (0 or 1)");
            // Only "0" and "1" are accepted, so "true" or "" give 400 rather than being read as
            // false.
            s.download = value == "1";
        } else {
            throw bad_request("unknown query parameter '" + echo(key) + "'");
        }
    }

    // The sample count is what makes a render expensive: it is bounded by the server, not by the declared range.
    if (s.plugin->osa_slot >= 0) {
        const int32_t osa = s.params[static_cast<std::size_t>(s.plugin->osa_slot)].i;
        if (osa > options.max_osa)
            throw bad_request("\"OSA\" " + std::to_string(osa) + " is above this server's limit of " +
                              std::to_string(options.max_osa));
    }
    return s;
}

std::shared_ptr<const RenderResult> PreviewServer::Impl::render(const RenderSettings& s) {
    const auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.queue_timeout));
    // One deadline serves both gates, so waiting for the plug-in and then for a render slot takes
    // at most queue_timeout in all.
    const auto deadline = Clock::now() + wait;
    PluginEntry& e = *s.plugin;
    if (!e.render_gate.enter_until(deadline)) throw RequestError(503, "the server is busy; try again");
    GateGuard leave_plugin{e.render_gate};
    const std::string key = s.key();
    // The plug-in gate is taken before the cache is read, so a repeat of the render in progress
    // waits and then gets its result instead of rendering again.
    if (e.cached && e.cached_key == key) return e.cached;

    // Taken only on a cache miss and after the plug-in gate, so a plug-in waiting on its own gate
    // never holds one of the shared slots.
    if (!render_slots.enter_until(deadline)) throw RequestError(503, "the server is busy; try again");
    GateGuard leave_slot{render_slots};
    RenderRequest request;
    request.width = s.width;
    request.height = s.height;
    request.subtype = s.subtype;
    request.params = s.params;
    request.threads = options.render_threads;
    // Every oversampled call draws its jitter from the C library's one rand(), which takes a process-wide lock:
    // threads then only queue for it (1024 x 1024 at "OSA" 16: 4 s on one thread, 13 s on eight). One thread is
    // the fastest there and leaves the other cores free; with a fixed seed the jitter stays the same while other
    // controls move, and `texhost render --threads 1 --seed 1` renders the same image.
    if (s.plugin->osa_slot >= 0 && s.params[static_cast<std::size_t>(s.plugin->osa_slot)].i > 1) {
        // Renderer only forces one thread when oversampling_seed is set; here the thread count and
        // the plain seed are both set directly, so every oversampled preview runs like that.
        request.threads = 1;
        request.seed = kOversamplingSeed;
    }
    // If render throws, the cache keeps the previous result and both guards give their places
    // back.
    auto result = std::make_shared<const RenderResult>(e.renderer->render(request));
    // Written while the plug-in gate is still held; the shared_ptr keeps an older result alive for
    // a request still encoding it.
    e.cached = result;
    e.cached_key = key;
    return result;
}

void PreviewServer::Impl::answer_render(const httplib::Request& request, httplib::Response& response) {
    const RenderSettings s = parse_render_query(request);
    const std::shared_ptr<const RenderResult> result = render(s);

    Bytes bytes;
    std::string type = "image/png";
    std::string file = file_safe(s.plugin->name);
    const PluginInfo& info = s.plugin->renderer->info();
    // The sub-type index is in range: parse_render_query accepted it only below the sub-type
    // count, and this branch runs only when there are sub-types.
    if (!info.subtypes.empty()) file += "-" + file_safe(info.subtypes[static_cast<std::size_t>(s.subtype)]);
    file += "-" + std::to_string(s.width) + "x" + std::to_string(s.height);
    // An EXR ignores kind and carries the normal channels whenever the render has them.
    if (s.format == Format::Exr) {
        bytes = encode_exr(result->value.data(), result->has_normal() ? result->normal.data() : nullptr,
                           result->width, result->height);
        type = "image/x-exr";
        file += ".exr";
    } else if (s.kind == ImageKind::Normal) {
        // Refused after the render, which is cached, so a following value request with the same
        // setting is served from the cache.
        if (!result->has_normal())
            throw bad_request("no normal map: the plug-in returned no normal (\"Analytic BumpMp\" is off)");
        bytes = encode_normal_map_png(result->normal.data(), result->width, result->height);
        file += "-normal.png";
    } else {
        bytes = encode_value_png(result->value.data(), result->width, result->height);
        file += ".png";
    }

    std::vector<int> slots = s.out_of_range;
    // The map visited keys as strings, so "p.10" came before "p.2"; sorting gives "2,10".
    std::sort(slots.begin(), slots.end());
    std::string out_of_range;
    for (int slot : slots) out_of_range += (out_of_range.empty() ? "" : ",") + std::to_string(slot);
    if (!out_of_range.empty()) response.set_header("X-Texhost-Out-Of-Range", out_of_range);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.4f", result->seconds);
    response.set_header("X-Texhost-Render-Seconds", seconds);
    // The file name holds only file_safe pieces, digits, 'x', '-' and '.', so no quote can end the
    // header value early.
    if (s.download) response.set_header("Content-Disposition", "attachment; filename=\"" + file + "\"");
    response.set_content(std::string(bytes.begin(), bytes.end()), type.c_str());
}

void PreviewServer::Impl::install_routes() {
    // The number of requests handled at once; a render holds one of these threads while it waits
    // at a gate.
    server.new_task_queue = [n = options.http_threads] { return new httplib::ThreadPool(static_cast<std::size_t>(n)); };
    // SO_REUSEADDR only (a restart may bind while old connections linger), not SO_REUSEPORT: a second server on
    // a port in use must fail rather than share the port.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The limit on a request's body, which no route reads.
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
        // loopback_only is set in bind_and_start before the listening thread starts, so every
        // request sees its final value.
        if (loopback_only && !is_loopback_host(host_of(request.get_header_value("Host")))) {
            response.status = 403;
            response.set_content(json_error_text("this server answers only requests addressed to this machine"),
                                 "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Every handler answers every failure itself: no exception leaves it.
    auto guarded = [this](auto handler) {
        // A handler that returns normally keeps its own response; any exception is turned into a
        // JSON error, with status 500 unless it is a RequestError.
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
            // Building the error body can throw as well (allocation); then only the status 500 is
            // set.
            try {
                response.status = status;
                // Errors are never cached by the browser, so a retry after a 503 renders again.
                response.set_header("Cache-Control", "no-store");
                response.set_content(json_error_text(error), "application/json");
                log(std::to_string(status) + " " + request.path + ": " + error);
            } catch (...) {
                response.status = 500;
            }
        };
    };

    // Registered before the two patterns below, so these exact paths are matched first.
    server.Get("/api/plugins", guarded([this](const httplib::Request&, httplib::Response& response) {
                   response.set_header("Cache-Control", "no-store");
                   response.set_content(plugins_json, "application/json");
               }));
    server.Get("/api/render", guarded([this](const httplib::Request& request, httplib::Response& response) {
                   response.set_header("Cache-Control", "no-store");
                   answer_render(request, response);
               }));
    // Catches the other /api/ paths before "/.*" can, so they get a JSON 404 rather than a page
    // lookup.
    server.Get("/api/.*", guarded([](const httplib::Request& request, httplib::Response&) {
                   throw RequestError(404, "no such endpoint: " + echo(request.path));
               }));
    server.Get("/.*", guarded([](const httplib::Request& request, httplib::Response& response) {
                   // "/" serves index.html; every other path must equal an asset's path exactly.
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
        // Reached only if something throws outside the guarded handlers.
        response.status = 500;
        response.set_content(json_error_text("the server could not answer"), "application/json");
    });
}

void PreviewServer::Impl::bind_and_start() {
    loopback_only = is_loopback_host(options.host);
    // cpp-httplib wants an IPv6 address bare, as getaddrinfo reads it.
    std::string host = options.host;
    // "[::1]" is passed as "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (options.port == 0) {
        // Port 0 lets the system choose a free port; the chosen one is kept in port for port() and
        // url().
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
    // The command shown on the page defaults to this program's own path, or to "texhost" if
    // /proc/self/exe cannot be read.
    if (impl_->options.render_command.empty()) {
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        impl_->options.render_command = ec ? "texhost" : self.string();
    }
    impl_->load_plugins();
    impl_->build_plugins_json();
    impl_->install_routes();
    impl_->bind_and_start();
}

// Stops and joins the listening thread, so no handler still runs when Impl is destroyed.
PreviewServer::~PreviewServer() { stop(); }

int PreviewServer::port() const { return impl_->port; }

std::string PreviewServer::url() const {
    const std::string& h = impl_->options.host;
    const bool v6 = h.find(':') != std::string::npos && h.front() != '[';
    return "http://" + (v6 ? "[" + h + "]" : h) + ":" + std::to_string(impl_->port) + "/";
}

const std::vector<std::string>& PreviewServer::load_problems() const { return impl_->load_problems; }

void PreviewServer::stop() {
    std::call_once(impl_->stopped, [this] {
        impl_->server.stop();
        // The join returns only after listen_after_bind does, which stop() above causes.
        if (impl_->thread.joinable()) impl_->thread.join();
    });
}

int run_server(const ServeOptions& options) {
    // SIGINT and SIGTERM are taken by this thread alone (sigwait below): block them before any server thread
    // starts, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigset_t previous;
    // The old mask is saved so that it is restored when run_server returns, through a normal
    // return or an exception from the constructor.
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    struct RestoreMask {
        const sigset_t& mask;
        ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};

    PreviewServer server(options);
    for (const std::string& problem : server.load_problems())
        std::cerr << "texhost serve: skipped " << problem << '\n';
    if (!is_loopback_host(options.host)) {
        std::cerr << "\n*** WARNING: texhost serve is listening on " << options.host << ":" << server.port()
                  << ", BEYOND THIS MACHINE.\n*** Anyone who can reach this address can use it and make it "
                     "render. Use --host 127.0.0.1 unless you mean it.\n\n";
    }
    std::cout << "texhost serve: live preview of the plug-ins in " << options.plugin_dir.string() << '\n';
    // A wildcard address is not a URL a browser can open here, so the loopback address is
    // suggested.
    const bool any_address = options.host == "0.0.0.0" || options.host == "::" || options.host == "[::]";
    if (any_address)
        std::cout << "Open http://127.0.0.1:" << server.port() << "/ in a browser on this machine, or port "
                  << server.port() << " of its address from another (Ctrl-C stops the server)." << std::endl;
    else
        std::cout << "Open " << server.url() << " in a browser (Ctrl-C stops the server)." << std::endl;
    int received = 0;
    // Blocks until SIGINT or SIGTERM; the signal is taken here instead of running a handler,
    // because every thread has it blocked.
    sigwait(&signals, &received);
    std::cout << "texhost serve: stopping" << std::endl;
    server.stop();
    return 0;
}

}  // namespace texhost

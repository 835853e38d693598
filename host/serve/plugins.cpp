#include "host/serve/plugins.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "host/serve/gate.h"
#include "host/serve/server.h"
#include "host/base/text.h"
#include "host/look/plugin_json.h"
#include "host/look/setting.h"
#include "host/render/supersample.h"

namespace texhost::serve {

struct ServedPlugins::Entry {
    std::string name;            // file name without ".so": how requests choose it
    std::filesystem::path file;  // as found in the folder
    RendererOptions options;
    // The file as it was just before the renderer loaded it: one that differs later was replaced meanwhile (also
    // when it was replaced while it loaded, so that the newest version is always loaded in the end).
    std::optional<FileIdentity> loaded;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<const PluginInfo> info;  // the descriptor served (QueryPlugin::info)
    ParamDocs param_docs;  // from the plug-in's shipped file

    // Renders of one plug-in run one at a time; the last one is kept for the requests that follow it (the normal
    // map and the downloads of the same setting). A reload happens under the same gate.
    Gate render_gate{1};
    std::string cached_key;
    std::shared_ptr<const RenderResult> cached;
    // The last layered look with this plug-in as its base, kept for the same reason (the page asks for its value,
    // normal map and roughness in turn).
    std::string cached_look_key;
    std::shared_ptr<const ComposedLook> cached_look;
    // A replacement that could not be served, and why: not loaded again until the file changes again.
    std::optional<FileIdentity> refused;
    std::string refused_why;

    Entry(const std::filesystem::path& f, const RendererOptions& o)
        : name(f.stem().string()), file(f), options(o), loaded(file_identity(f)),
          renderer(std::make_unique<Renderer>(f, o)), info(std::make_shared<const PluginInfo>(renderer->info())) {}

    // Loads the file again when it was replaced since it was loaded, before a render starts (the caller holds the
    // render gate). Throws LoadError when the replacement cannot be served.
    void reload_if_replaced() {
        const std::optional<FileIdentity> now = file_identity(file);
        if (!now || now == loaded) return;
        if (now == refused) throw LoadError(refused_why);
        std::unique_ptr<Renderer> fresh;
        try {
            fresh = std::make_unique<Renderer>(file, options);
            if (const std::optional<std::string> change = descriptor_change(*info, fresh->info()))
                throw LoadError(quoted(file) + " was replaced by another plug-in: " + *change +
                                "; restart texhost serve to serve it");
        } catch (const LoadError& e) {
            refused = now;
            refused_why = e.what();
            throw;
        }
        renderer = std::move(fresh);
        loaded = now;
        refused.reset();
        cached.reset();
        cached_key.clear();
        cached_look.reset();
        cached_look_key.clear();
    }
};

ServedPlugins::ServedPlugins(const std::filesystem::path& dir, int concurrent_renders,
                             const RendererOptions& renderer_options)
    : render_slots_(std::make_unique<Gate>(concurrent_renders)) {
    std::vector<std::filesystem::path> files;
    try {
        files = find_plugins(dir);
    } catch (const LoadError& e) {
        throw ServeError(e.what());
    }
    // Every plug-in loads at once, each in its own worker: start-up takes as long as the slowest load, not the sum
    // of them, and a plug-in that hangs while loading delays it by its load limit once, whatever else hangs.
    std::vector<std::unique_ptr<Entry>> loaded(files.size());
    std::vector<std::string> problems(files.size());
    {
        std::vector<std::jthread> loaders;
        for (std::size_t k = 0; k < files.size(); ++k)
            loaders.emplace_back([&, k] {
                try {
                    loaded[k] = std::make_unique<Entry>(files[k], renderer_options);
                } catch (const std::exception& e) {
                    problems[k] = files[k].filename().string() + ": " + e.what();
                }
            });
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (loaded[k]) entries_.push_back(std::move(loaded[k]));
        else load_problems_.push_back(problems[k]);
    }
    if (entries_.empty())
        throw ServeError("no usable plug-in in " + quoted(dir) + (files.empty() ? " (no *.so file there)" : ""));
    for (const auto& e : entries_) {
        PluginData data;
        try {
            data = plugin_data(e->file, *e->info, default_params(*e->info));
        } catch (const LookError& error) {
            load_problems_.push_back(e->file.filename().string() + ": " + error.what());
        }
        e->param_docs = std::move(data.param_docs);
        choices_.push_back({e->name, e->info, default_params(*e->info), std::move(data.presets)});
    }
}

ServedPlugins::~ServedPlugins() = default;

Json ServedPlugins::describe() const {
    Json list = Json::array();
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const Entry* e = entries_[k].get();
        // "path": the file from the root, so that a command line copied from the page runs in any folder.
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(e->file, ec).lexically_normal();
        Json entry = Json{{"name", e->name}, {"path", ec ? e->file.string() : absolute.string()}};
        const ParamValues defaults = default_params(*e->info);
        entry.update(plugin_json(e->file, *e->info, defaults, e->param_docs));
        Json presets = looks_file_json(*e->info, choices_[k].presets, defaults)["presets"];
        // Each preset also resolved to the page's setting keys, so that the page applies what `--preset` applies.
        for (std::size_t j = 0; j < choices_[k].presets.size(); ++j)
            presets[j]["setting"] = look_setting_json(
                choices_[k].presets[j], *e->info, defaults, [this](const std::string& name) -> const PluginInfo* {
                    const QueryPlugin* layer = find_layer_plugin(choices_, name);
                    return layer ? layer->info.get() : nullptr;
                });
        entry["presets"] = std::move(presets);
        list.push_back(std::move(entry));
    }
    return list;
}

void ServedPlugins::enter(Gate& gate, const RenderBounds& bounds) {
    if (gate.enter_until(bounds.deadline, bounds.stop)) return;
    if (bounds.stop.stop_requested())
        throw RenderStopped(RenderStopped::Reason::Cancelled, "the render was cancelled before it started");
    throw RequestError(503, "the server is busy; try again");
}

std::shared_ptr<const RenderResult> ServedPlugins::render(const RenderQuery& q, const RenderBounds& bounds) {
    Entry& e = *entries_.at(q.plugin);
    enter(e.render_gate, bounds);
    GateGuard leave_plugin{e.render_gate};
    e.reload_if_replaced();
    RenderRequest request = q.setting.request();
    request.threads = bounds.threads;
    request.stop = bounds.stop;
    request.time_limit = bounds.time_limit;
    // The host's anti-aliasing (aa=N) is no field of the request: it is a part of the key of its own.
    const std::string key = render_key(request) + " aa=" + std::to_string(q.setting.aa);
    if (e.cached && e.cached_key == key) return e.cached;

    enter(*render_slots_, bounds);
    GateGuard leave_slot{*render_slots_};
    // The default seed, as `texhost render` has it: an oversampled image stays the same while other controls move,
    // whatever else the server renders at the time, and the page's command line renders the same image.
    auto result = std::make_shared<const RenderResult>(render_supersampled(e.renderer->engine(), request, q.setting.aa));
    e.cached = result;
    e.cached_key = key;
    return result;
}

std::size_t ServedPlugins::layer_plugin(const std::string& given) const {
    // The query's rule (a served file name or display name, never a path); choices_[k] describes entries_[k].
    const QueryPlugin* found = find_layer_plugin(choices_, given);
    if (!found) throw bad_request("a layer's plug-in '" + echo(given) + "' is not served here");
    return static_cast<std::size_t>(found - choices_.data());
}

std::shared_ptr<const ComposedLook> ServedPlugins::render_look(const RenderQuery& q, const RenderBounds& bounds) {
    // Every plug-in the look uses, in the folder's order: their gates are entered in that order, so that two looks
    // using the same plug-ins in another order cannot each hold one the other waits for.
    std::vector<std::size_t> used{q.plugin};
    for (const LookLayer& layer : q.setting.layers) used.push_back(layer_plugin(layer.plugin));
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    std::vector<std::unique_ptr<GateGuard>> held;
    for (std::size_t k : used) {
        Entry& e = *entries_.at(k);
        enter(e.render_gate, bounds);
        held.push_back(std::make_unique<GateGuard>(GateGuard{e.render_gate}));
        e.reload_if_replaced();
    }

    Entry& base = *entries_.at(q.plugin);
    RenderSetting setting = q.setting;
    setting.threads = bounds.threads;
    setting.time_limit = bounds.time_limit;
    // The key: the base's render request and the look around it (layers, ramp, range, roughness, tiling), as a
    // look file writes it; the layers' own plug-ins are named in the look.
    const std::string key = render_key(setting.request()) + " aa=" + std::to_string(setting.aa) + " look=" +
                            json_text(looks_file_json(*base.info, {setting.to_look("")}, default_params(*base.info)));
    if (base.cached_look && base.cached_look_key == key) return base.cached_look;

    enter(*render_slots_, bounds);
    GateGuard leave_slot{*render_slots_};
    // The layers' plug-ins are the served renderers whose gates are held: the look opens no plug-in of its own.
    LayerPlugins plugins([this](const std::string& name) { return entries_.at(layer_plugin(name))->file; },
                         base.options);
    for (std::size_t k : used) plugins.add(*entries_.at(k)->renderer);
    const auto started = Clock::now();
    LookImages composed = texhost::render_look(*base.renderer, setting, plugins, {}, bounds.stop);
    auto images = std::make_shared<const ComposedLook>(
        ComposedLook{std::move(composed), std::chrono::duration<double>(Clock::now() - started).count()});
    base.cached_look = images;
    base.cached_look_key = key;
    return images;
}

}  // namespace texhost::serve

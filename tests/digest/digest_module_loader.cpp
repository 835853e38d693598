// The loading part of texture_digest on Linux: the host's plug-in loader (host/plugin/plugin_host.h), which checks
// the file before dlopen. The plug-ins' rand() is the C library's.
#include <cstdlib>
#include <stdexcept>

#include "host/plugin/plugin_host.h"
#include "tests/digest/digest_module.h"

namespace digest {

namespace {

ParamKind kind_of(texhost::ParamKind kind) {
    switch (kind) {
        case texhost::ParamKind::Integer: return ParamKind::Integer;
        case texhost::ParamKind::Switch: return ParamKind::Switch;
        case texhost::ParamKind::Blank: return ParamKind::Blank;
        case texhost::ParamKind::Float: break;
    }
    return ParamKind::Float;
}

}  // namespace

Module open_module(const std::filesystem::path& dir, const std::string& name) {
    auto plugin = std::make_shared<texhost::Plugin>(texhost::Plugin::open(dir / (name + ".so")));
    Module m;
    for (const texhost::ParamInfo& p : plugin->info().params)
        m.params.push_back({p.slot, kind_of(p.kind), p.name, p.min_value, p.max_value});
    const texhost::ParamValues defaults = plugin->default_params();
    m.defaults.assign(defaults.begin(), defaults.end());
    m.subtype_count = static_cast<int>(plugin->info().subtypes.size());
    m.doit = plugin->doit();
    m.result_block = plugin->result_block();
    m.library = std::move(plugin);
    return m;
}

void seed_module_rand(unsigned seed) { std::srand(seed); }

}  // namespace digest

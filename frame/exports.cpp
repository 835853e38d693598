// The exports every plug-in shares, except plugin_tex_doit, which comes with the library's sample driver.
#include "frame/frame.h"

// Zero when the library is loaded; slots 1 to 4 are never written.
float plugin_result_block[RESULT_BLOCK_SLOTS];

namespace {
// Handed to the host for its own use; the plug-in never reads or writes it.
int32_t aux_cell;
}  // namespace

extern "C" {

PLUGIN_EXPORT int plugin_tex_getversion(void) { return PLUGIN_API_VERSION; }

// One empty function under two names: the hooks do nothing whenever the host calls them.
PLUGIN_EXPORT void plugin_init(void) {}
// gcc for Windows finds the empty body cannot throw and warns that the alias does not say so; it is the same code.
#if defined(_WIN32) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-attributes"
#endif
PLUGIN_EXPORT void plugin_but_changed(void) __attribute__((alias("plugin_init")));
#if defined(_WIN32) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

PLUGIN_EXPORT void plugin_getinfo(PluginDescriptor* info) {
    info->display_name = texture_description.display_name;
    info->subtype_names = texture_description.subtype_names;
    info->subtype_count = texture_description.subtype_count;
    info->param_count = texture_description.param_count;
    info->param_table = texture_description.param_table;
    info->result_block = plugin_result_block;
    info->aux_cell = &aux_cell;
    info->init_hook = plugin_init;
    info->changed_hook = plugin_init;
    info->doit = plugin_tex_doit;
}

}  // extern "C"

// Deliberately broken plug-ins for the host library's error paths; one module per BAD_* definition. One of them,
// BAD_NAME_NOT_UTF8, loads: its display name's bytes are no UTF-8 text, as a fixed-size field allows.
#include <cstring>

#include "frame/plugin_api.h"

namespace {
ParamSpec params[2] = {{PARAM_TYPE_INT, "Noise Depth", 2.0f, 0.0f, 6.0f, ""},
                       {PARAM_TYPE_FLOAT, "Noise Size", 1.0f, 0.0f, 5.0f, ""}};
float result[RESULT_BLOCK_SLOTS];
#ifdef BAD_NAME_NOT_UTF8
char name[PLUGIN_NAME_SIZE] = "Caf\xe9 \x01Tex";  // a Latin-1 e-acute and a control character
#else
char name[PLUGIN_NAME_SIZE] = "Broken";
#endif
#ifdef BAD_NAME_UNTERMINATED
const bool filled = (std::memset(name, 'N', sizeof name), true);
#endif
#ifdef BAD_PARAM_NAME
const bool filled_param = (std::memset(params[1].param_name, 'P', PARAM_NAME_SIZE), true);
#endif
}  // namespace

extern "C" {
PLUGIN_EXPORT int plugin_tex_getversion(void) {
#ifdef BAD_VERSION
    return 2;
#else
    return PLUGIN_API_VERSION;
#endif
}
PLUGIN_EXPORT void plugin_init(void) {}
PLUGIN_EXPORT void plugin_but_changed(void) {}
PLUGIN_EXPORT int plugin_tex_doit(int, ParamSlot*, Float3*, Float3*, Float3*) {
    result[RESULT_SLOT_VALUE] = 1.0f;
    return 0;
}
PLUGIN_EXPORT void plugin_getinfo(PluginDescriptor* info) {
    std::memset(info, 0, sizeof *info);
    info->display_name = name;
    info->param_table = params;
    info->param_count = 2;
#ifdef BAD_PARAM_COUNT
    info->param_count = 1 << 30;
#endif
#ifdef BAD_SUBTYPE_COUNT
    info->subtype_count = -2;
#endif
    info->result_block = result;
    info->init_hook = plugin_init;
    info->changed_hook = plugin_init;
    info->doit = plugin_tex_doit;
}
}

// A plug-in that needs a helper library beside it, found through its run path $ORIGIN (as plug-ins that ship their
// own libraries do). Its value is the helper's answer, so a render shows that the helper was found and called.
#include <cstring>

#include "frame/plugin_api.h"

extern "C" float origin_helper_value(float x);

namespace {
ParamSpec params[1] = {{PARAM_TYPE_FLOAT, "Noise Size", 1.0f, 0.0f, 5.0f, ""}};
float result[RESULT_BLOCK_SLOTS];
char name[PLUGIN_NAME_SIZE] = "OriginTex";
}  // namespace

PLUGIN_EXPORT int plugin_tex_getversion(void) { return PLUGIN_API_VERSION; }
PLUGIN_EXPORT void plugin_init(void) {}
PLUGIN_EXPORT void plugin_but_changed(void) {}
PLUGIN_EXPORT int plugin_tex_doit(int, ParamSlot*, Float3* point, Float3*, Float3*) {
    result[RESULT_SLOT_VALUE] = origin_helper_value(point->x);
    return 0;
}
PLUGIN_EXPORT void plugin_getinfo(PluginDescriptor* info) {
    std::memset(info, 0, sizeof *info);
    info->display_name = name;
    info->param_table = params;
    info->param_count = 1;
    info->result_block = result;
    info->init_hook = plugin_init;
    info->changed_hook = plugin_init;
    info->doit = plugin_tex_doit;
}

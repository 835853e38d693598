/* A C11 host of the zip's interface, as README.txt shows it: compiled against the unpacked zip's include folder alone
 * (check_package.cmake), so that the header ships with everything it includes. */
#include <windows.h>

#include <proctex/plugin_api.h>

int load_and_call(const wchar_t *file, Float3 point) {
    HMODULE dll = LoadLibraryW(file);
    if (!dll) return -1;
    PluginGetVersionFn version = (PluginGetVersionFn)(void (*)(void))GetProcAddress(dll, "plugin_tex_getversion");
    PluginGetInfoFn getinfo = (PluginGetInfoFn)(void (*)(void))GetProcAddress(dll, "plugin_getinfo");
    PluginDescriptor info;
    if (!version || version() != PLUGIN_API_VERSION || !getinfo) return -1;
    getinfo(&info);
    ParamSlot params[64];
    for (int32_t i = 0; i < info.param_count && i < 64; ++i) {
        const ParamSpec *spec = &info.param_table[i];
        if (PARAM_STORAGE(spec->type_code) == PARAM_STORAGE_INT) params[i].i = (int32_t)spec->default_value;
        else params[i].f = spec->default_value;
    }
    int code = info.doit(0, params, &point, NULL, NULL);
    float value = info.result_block[RESULT_SLOT_VALUE];
    FreeLibrary(dll);
    return code == TEX_DOIT_VALUE_AND_NORMAL ? (int)(value * 1000.0f) : code;
}

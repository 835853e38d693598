/* The interface header compiles as C11 on its own, with its layout checks; built with every configuration. */
#include "frame/plugin_api.h"

/* A C host's view of the records: the descriptor filled by plugin_getinfo, a ParamBlock slot, the ResultBlock. */
float plugin_api_check_value(const PluginDescriptor *info) { return info->result_block[RESULT_SLOT_VALUE]; }

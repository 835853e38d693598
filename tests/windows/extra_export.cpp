// One exported function beyond the five entry points, for the check that must refuse it (tests/windows).
#include "frame/plugin_api.h"

PLUGIN_EXPORT int plugin_extra_entry(void) { return 1; }

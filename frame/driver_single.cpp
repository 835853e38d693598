// plugin_tex_doit of the single-sample libraries: one sample at the point, never a random draw.
#include "frame/driver.h"

PLUGIN_EXPORT int plugin_tex_doit(int subtype, ParamSlot* params, Float3* point, Float3* /*dxt*/, Float3* /*dyt*/) {
    return frame::run_single_sample(subtype, params, point);
}

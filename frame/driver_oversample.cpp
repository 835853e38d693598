// plugin_tex_doit of the oversampling libraries: the sample count comes from the "OSA" slot.
#include "frame/driver.h"

PLUGIN_EXPORT int plugin_tex_doit(int subtype, ParamSlot* params, Float3* point, Float3* dxt, Float3* dyt) {
    return frame::run_oversampling(param_int(params, frame::kSlotOsa), subtype, params, point, dxt, dyt);
}

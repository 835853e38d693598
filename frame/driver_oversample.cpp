// plugin_tex_doit of the oversampling libraries: the sample count comes from the "OSA" slot.
#include "frame/driver.h"

extern "C" __attribute__((visibility("default"))) int plugin_tex_doit(int subtype, ParamBlock* params,
                                                                      Float3* point, Float3* dxt, Float3* dyt) {
    return frame::run_sample_driver(param_int(params, kSlotOsa), subtype, params, point, dxt, dyt);
}

// Image files of a render: value images as PNG or OpenEXR, normal maps, encoded in memory or written atomically
// (write_value_image, write_normal_map, encode_value_png, encode_exr ...). CMake target proctex::texhost_core.
#pragma once

#include "host/image/image_io.h"

// A material: the channels a renderer or a game engine wants of a surface, rendered from a look.
//
// Every channel is width × height pixels, rows from the top of the image down, one float per component:
//
//   base_colour  linear-light RGB, 0 to 1 (written as sRGB to a PNG, as linear to OpenEXR)
//   height       0 (lowest) to 1 (highest); the normal map is derived from it
//   roughness    0 (mirror) to 1 (fully rough), linear
//   normal       unit tangent-space normals, x right, y up (the OpenGL convention), z out of the surface
//
// A look with one layer gives base colour through its ramp, height from its value (through its value range) and
// a constant roughness; a layered look composes each channel from its layers.
#pragma once

#include <vector>

namespace texhost {

struct MaterialImages {
    int width = 0;
    int height = 0;
    std::vector<float> base_colour;  // width * height * 3
    std::vector<float> height_map;   // width * height
    std::vector<float> roughness;    // width * height
    std::vector<float> normal;       // width * height * 3
};

}  // namespace texhost

// The material of a look with one layer: a render of one plug-in turned into a material's channels.
//
//   base colour  the look's ramp colour of the value's fraction f = (v - lo) / (hi - lo) in linear light; with no
//                ramp, the grey a value PNG shows (f as an sRGB grey, decoded to linear)
//   height       f clamped to 0 to 1 (NaN: 0, as a value PNG stores it)
//   roughness    kSingleLookRoughness everywhere: one plug-in's value says nothing of its gloss
//   normal       the tangent-space normal of the render's bump vector (image_io.h's formula, the look's strength),
//                +Y up the image; a render without normals gives flat ones
//
// A layered look composes each channel from its layers instead; this is the one-layer case.
#pragma once

#include "host/image/encoding.h"
#include "host/image/geometry.h"
#include "host/material/material.h"

namespace texhost {

// A matte surface: the middle of the range between polished stone (about 0.2) and raw cloth or plaster (about 0.9).
inline constexpr double kSingleLookRoughness = 0.6;

// `render` should carry height normals (NormalSource::Height) for the normal channel to show its relief.
MaterialImages single_look_material(const ImageView& render, const ValueEncoding& value, double normal_strength);

}  // namespace texhost

// Clouds ("VaporTex"): the fractal vector noise itself, and the one ParamBlock slot of its own.
#pragma once

// Slots 0 to 5 are the common entries (frame/common_params.h).
inline constexpr int kSlotSeed = 6;  // integer "Seed"

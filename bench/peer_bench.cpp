// The peer: libnoise's Perlin module (scalar gradient noise in double precision), 3 octaves, otherwise at its
// defaults (frequency 1, lacunarity 2, persistence 0.5, standard quality), over the same walk as our kernels.
#include <libnoise/module/perlin.h>

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/suite.h"

namespace bench {

Kernel peer_perlin_kernel() {
    auto perlin = std::make_shared<noise::module::Perlin>();
    perlin->SetOctaveCount(3);
    const Float3* points = walk_points().data();
    return Kernel{kPeerName, "noise::module::Perlin::GetValue*", [perlin, points](std::size_t i) {
                      const Float3& p = points[i % kWalkLength];
                      benchmark::DoNotOptimize(perlin->GetValue(p.x, p.y, p.z));
                  }};
}

}  // namespace bench

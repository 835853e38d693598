/*
 * Builds the shared walk once and parses the instruction-count file: the walk feeds every kernel's
 * call(i), the counts feed the summary table.
 */
#include "bench/suite.h"

#include <fstream>
#include <random>
#include <sstream>

namespace bench {

const std::vector<Float3>& walk_points() {
    static const std::vector<Float3> points = [] {
        std::mt19937 rng(1234567);
        std::uniform_real_distribution<float> step(-0.03f, 0.03f);
        std::vector<Float3> walk(kWalkLength);
        Float3 p{0.1f, 0.2f, 0.3f};
        auto move = [&](float v) {
            const float next = v + step(rng);
            // Stepping past ±3 mirrors the step back inside: v = 2.99 with a step of 0.02 gives
            // next = 3.01, so 2.97 is returned.
            return next > 3.0f || next < -3.0f ? v - (next - v) : next;  // reflect at the walls
        };
        for (Float3& w : walk) {
            p = Float3{move(p.x), move(p.y), move(p.z)};
            w = p;
        }
        return walk;
    }();
    return points;
}

std::map<std::string, double> read_instruction_counts(const std::string& path) {
    std::map<std::string, double> counts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double count = 0.0;
        // A line with no tab, or no number after it, is dropped; a name given twice keeps its last
        // count.
        if (std::getline(fields, name, '\t') && fields >> count) counts[name] = count;
    }
    return counts;
}

}  // namespace bench

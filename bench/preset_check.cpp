// The shipped presets at full size, the checks too slow for the test run: every preset of every plug-in rendered
// as a material at 512 x 512 with its own anti-aliasing and again with 4 x 4 samples per pixel, its base colour as
// 8-bit sRGB. Prints one line per preset: the mean difference of the two in levels (at most 2), the share of the
// commonest exact colour (at most 15 %), and for a tileable preset the seam ratios (below 2, seam_ratios in
// host/material/material_stats.h). Exits 1 when any preset breaks a limit.
//
//   build/ci/bench/preset_check [SIZE]      (bench/run does not run it; see docs/materials.md)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/material/compose.h"
#include "host/material/material_stats.h"
#include "host/render/renderer.h"

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 512;
    if (size < 2 || size > 4096) {
        std::fprintf(stderr, "usage: preset_check [SIZE, 2 to 4096]\n");
        return 2;
    }
    const std::string dir = TEXTURE_PLUGIN_DIR;
    texhost::LayerPlugins plugins([&](const std::string& name) { return std::filesystem::path(dir + "/" + name + ".so"); },
                                  texhost::RendererOptions{});
    bool ok = true;
    std::printf("%-30s %4s %10s %8s %14s\n", "preset", "aa", "vs 4x4", "flat", "seam x, y");
    for (const char* name : {"masontex", "loomtex", "veintex", "graintex", "vaportex"}) {
        texhost::Renderer renderer(dir + "/" + name + ".so");
        for (const texhost::Look& look :
             texhost::plugin_presets(renderer.path(), renderer.info(), renderer.default_params())) {
            texhost::RenderSetting setting;
            setting.params = renderer.default_params();
            setting.apply(look);
            setting.width = setting.height = size;
            const std::vector<int> own = texhost::base_colour_srgb8(texhost::render_look_material(renderer, setting, plugins));
            setting.aa = 4;
            const std::vector<int> fine = texhost::base_colour_srgb8(texhost::render_look_material(renderer, setting, plugins));
            const double diff = texhost::mean_level_difference(own, fine);
            const double flat = texhost::commonest_colour_share(own);
            std::string seams = "(does not tile)";
            bool seam_ok = true;
            if (look.tileable.value_or(false)) {
                const auto s = texhost::seam_ratios(own, size, size);
                char text[32];
                std::snprintf(text, sizeof text, "%.2f, %.2f", s[0], s[1]);
                seams = text;
                seam_ok = s[0] < 2.0 && s[1] < 2.0;
            }
            const bool line_ok = diff <= 2.0 && flat <= 0.15 && seam_ok;
            ok = ok && line_ok;
            std::printf("%-30s %4d %10.2f %7.1f%% %14s%s\n", (std::string(name) + ": " + look.name).c_str(),
                        look.aa.value_or(1), diff, 100.0 * flat, seams.c_str(), line_ok ? "" : "  FAILS");
            std::fflush(stdout);
        }
    }
    return ok ? 0 : 1;
}

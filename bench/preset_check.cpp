// The shipped presets at full size, the checks too slow for the test run: every preset of every plug-in rendered
// as a material at 512 x 512 with its own anti-aliasing and again with 4 x 4 samples per pixel, its base colour as
// 8-bit sRGB. Prints one line per preset: the mean difference of the two in levels (at most 2), the share of the
// commonest exact colour (at most 15 %), and for a tileable preset the seam ratios (below 2, seam_ratios in
// host/material/material_stats.h). Exits 1 when any preset breaks a limit.
//
//   build/ci/bench/preset_check [SIZE]      (bench/run does not run it; see docs/materials.md)
//
// With --sheet FILE it draws a contact sheet instead: every preset's base colour at 160 x 160, five to a row, as
// an sRGB PNG; --presets DIR takes the presets from DIR/<plug-in>.json (another version's) instead of the shipped
// ones. docs/images/presets-before.png and presets-after.png were made so.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/image/byte_sink.h"
#include "host/image/image_io.h"
#include "host/image/png_stream.h"
#include "host/look/presets.h"
#include "host/look/setting.h"
#include "host/material/compose.h"
#include "host/material/material_stats.h"
#include "host/render/renderer.h"

namespace {

// Every preset's base colour, `side` pixels square, five to a row with 4 white pixels between, into `file`.
int contact_sheet(const std::string& file, const std::string& presets_dir, texhost::LayerPlugins& plugins,
                  const std::string& dir) {
    constexpr int kSide = 160, kGap = 4, kColumns = 5;
    std::vector<std::vector<int>> tiles;
    for (const char* name : {"masontex", "loomtex", "veintex", "graintex", "vaportex"}) {
        texhost::Renderer renderer(dir + "/" + name + ".so");
        const std::vector<texhost::Look> looks =
            presets_dir.empty()
                ? texhost::plugin_presets(renderer.path(), renderer.info(), renderer.default_params())
                : texhost::read_looks(presets_dir + "/" + name + ".json", renderer.info(), renderer.default_params());
        for (const texhost::Look& look : looks) {
            texhost::RenderSetting setting;
            setting.params = renderer.default_params();
            setting.apply(look);
            setting.width = setting.height = kSide;
            tiles.push_back(texhost::base_colour_srgb8(texhost::render_look_material(renderer, setting, plugins)));
        }
    }
    const int rows = static_cast<int>((tiles.size() + kColumns - 1) / kColumns);
    const int width = kColumns * (kSide + kGap) + kGap, height = rows * (kSide + kGap) + kGap;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 255);
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        const int x0 = kGap + static_cast<int>(t % kColumns) * (kSide + kGap);
        const int y0 = kGap + static_cast<int>(t / kColumns) * (kSide + kGap);
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide * 3; ++i)
                pixels[(static_cast<std::size_t>(y0 + j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x0)) * 3 +
                       static_cast<std::size_t>(i)] =
                    static_cast<unsigned char>(tiles[t][static_cast<std::size_t>(j * kSide * 3 + i)]);
    }
    texhost::Bytes bytes;
    texhost::MemorySink sink(bytes);
    texhost::PngStream png(sink, texhost::PngFormat{width, height, 3, 8}, 4);
    png.write_rows(pixels.data(), height);
    png.finish();
    texhost::write_file_atomically(file, bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = TEXTURE_PLUGIN_DIR;
    std::string sheet, presets_dir;
    for (int k = 1; k + 1 < argc; ++k) {
        if (std::string(argv[k]) == "--sheet") sheet = argv[k + 1];
        if (std::string(argv[k]) == "--presets") presets_dir = argv[k + 1];
    }
    if (!sheet.empty()) {
        texhost::LayerPlugins plugins([&](const std::string& name) { return std::filesystem::path(dir + "/" + name + ".so"); },
                                      texhost::RendererOptions{});
        return contact_sheet(sheet, presets_dir, plugins, dir);
    }
    const int size = argc > 1 ? std::atoi(argv[1]) : 512;
    if (size < 2 || size > 4096) {
        std::fprintf(stderr, "usage: preset_check [SIZE, 2 to 4096] | --sheet FILE [--presets DIR]\n");
        return 2;
    }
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

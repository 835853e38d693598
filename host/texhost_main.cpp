// texhost: describe and render texture plug-ins.
#include <png.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "host/plugin_host.h"

namespace {

void print_info(const texhost::Plugin& plugin) {
    const texhost::PluginInfo& info = plugin.info();
    std::cout << info.display_name << "  (" << plugin.path().string() << ")\n";
    if (info.subtypes.empty()) {
        std::cout << "sub-types: none\n";
    } else {
        std::cout << "sub-types:";
        for (std::size_t i = 0; i < info.subtypes.size(); ++i) std::cout << "  " << i << " \"" << info.subtypes[i] << '"';
        std::cout << '\n';
    }
    std::cout << "\nslot  kind    name               default       min       max  tip\n";
    for (const texhost::ParamInfo& p : info.params) {
        std::cout << std::setw(4) << p.slot << "  " << std::left << std::setw(6) << texhost::to_string(p.kind) << "  "
                  << std::setw(17) << ('"' + p.name + '"') << std::right << std::setw(9) << p.default_value
                  << std::setw(10) << p.min_value << std::setw(10) << p.max_value << "  " << p.tip << '\n';
    }
}

void write_png_grey8(const std::string& file, int width, int height, const std::vector<float>& values) {
    FILE* fp = std::fopen(file.c_str(), "wb");
    if (!fp) throw std::runtime_error("cannot write '" + file + "'");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pinfo = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pinfo);
        std::fclose(fp);
        throw std::runtime_error("cannot encode '" + file + "'");
    }
    png_init_io(png, fp);
    png_set_IHDR(png, pinfo, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pinfo);
    std::vector<png_byte> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float v = values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            const float c = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f);
            row[static_cast<std::size_t>(x)] = static_cast<png_byte>(std::lround(c * 255.0f));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &pinfo);
    std::fclose(fp);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"texhost: describe and render texture plug-ins"};
    app.require_subcommand(1);

    std::string plugin_path;
    auto* info_cmd = app.add_subcommand("info", "Describe a plug-in: name, sub-types, parameters");
    info_cmd->add_option("PLUGIN", plugin_path, "Plug-in library file")->required();

    std::string output, size_text = "256x256", subtype_text = "0";
    std::vector<std::string> overrides;
    auto* render_cmd = app.add_subcommand("render", "Render a plug-in's value to a grey PNG");
    render_cmd->add_option("PLUGIN", plugin_path, "Plug-in library file")->required();
    render_cmd->add_option("-o,--output", output, "Output PNG file")->required();
    render_cmd->add_option("--size", size_text, "Image size WxH")->default_val("256x256");
    render_cmd->add_option("--subtype", subtype_text, "Sub-type name or index")->default_val("0");
    render_cmd->add_option("-p,--param", overrides, "Parameter NAME=VALUE");

    CLI11_PARSE(app, argc, argv);

    try {
        texhost::Plugin plugin = texhost::Plugin::open(plugin_path);
        if (*info_cmd) {
            print_info(plugin);
            return 0;
        }
        int width = 0, height = 0;
        char x = 0;
        std::istringstream ss(size_text);
        if (!(ss >> width >> x >> height) || x != 'x' || width <= 0 || height <= 0)
            throw std::runtime_error("bad size '" + size_text + "' (expected WxH)");
        const int subtype = texhost::parse_subtype(plugin.info(), subtype_text);
        texhost::ParamValues params = plugin.default_params();
        for (const std::string& o : overrides) {
            const auto eq = o.find('=');
            const texhost::ParamInfo* p = eq == std::string::npos ? nullptr : plugin.info().find_param(o.substr(0, eq));
            if (!p) throw std::runtime_error("unknown parameter in '" + o + "'");
            params[static_cast<std::size_t>(p->slot)] = texhost::parse_param_value(*p, o.substr(eq + 1));
        }
        std::vector<float> values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const Float3 p{static_cast<float>(-1.0 + 2.0 * (i + 0.5) / width),
                               static_cast<float>(1.0 - 2.0 * (j + 0.5) / height), 0.0f};
                values[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)] =
                    plugin.evaluate(subtype, params, p).value;
            }
        write_png_grey8(output, width, height, values);
    } catch (const std::exception& e) {
        std::cerr << "texhost: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

// Opens every installed plug-in and evaluates it at one point with its defaults: one line "file value" each.
#include <cmath>
#include <exception>
#include <iostream>

#include <proctex/loader.h>

int main() {
    try {
        const auto plugins = texhost::find_plugins(PLUGIN_DIR);
        if (plugins.empty()) throw std::runtime_error("no plug-ins in " PLUGIN_DIR);
        for (const std::filesystem::path& file : plugins) {
            const texhost::Plugin plugin = texhost::Plugin::open(file);
            const texhost::Sample sample = plugin.evaluate(0, plugin.default_params(), Float3{0.25f, -0.5f, 0.0f});
            if (!std::isfinite(sample.value)) throw std::runtime_error(file.string() + " gave a value not finite");
            std::cout << file.filename().string() << ' ' << sample.value << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "loader_host: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

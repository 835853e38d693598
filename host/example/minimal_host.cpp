// The smallest host of its own: lists the installed plug-ins, renders each at its defaults on every core and
// writes a value PNG per plug-in into the current folder (or the folder given as the first argument).
#include <exception>
#include <iostream>

#include <proctex/proctex.h>

int main(int argc, char** argv) {
    const std::filesystem::path out = argc > 1 ? argv[1] : ".";
    try {
        const auto plugins = texhost::find_plugins(PLUGIN_DIR);
        if (plugins.empty()) throw std::runtime_error("no plug-ins in " PLUGIN_DIR);
        for (const std::filesystem::path& file : plugins) {
            texhost::Renderer renderer(file);
            texhost::RenderRequest request;
            request.width = request.height = 64;
            const texhost::RenderResult result = renderer.render(request);
            const std::filesystem::path image = out / (file.stem().string() + ".png");
            texhost::write_value_image(image, result);
            std::cout << renderer.info().display_name << " -> " << image.string() << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "minimal_host: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

// A host linked so that it does not export rand and srand (--exclude-libs, see CMakeLists.txt): the oversampling
// plug-ins' draws go to the C library's generator, so the renderer must refuse their oversampled renders with a
// message that says how to link, and still render everything that draws nothing. Exits 0 when it does, 1 (saying
// what went wrong) if not.
#include <iostream>
#include <optional>
#include <string>

#include <proctex/renderer.h>

namespace {

int failures = 0;

void fail(const std::string& what) {
    std::cerr << "unexported_host: " << what << '\n';
    ++failures;
}

}  // namespace

int main() {
    if (texhost::program_exports_thread_rand()) fail("rand and srand are exported despite --exclude-libs");

    const struct {
        const char* plugin;
        int osa;  // the "OSA" parameter, for the plug-ins that have one
        bool antialias;
        bool refused;  // an oversampled render of a plug-in that draws
    } cases[] = {
        {"graintex", 4, true, true},  {"loomtex", 2, true, true},    // oversampled: refused
        {"graintex", 4, false, false}, {"loomtex", 1, true, false},  // one sample per pixel: no draw
        {"masontex", 4, true, false},                                 // a single-sample plug-in
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.plugin) + " at OSA " + std::to_string(c.osa) +
                                 (c.antialias ? " with" : " without") + " anti-aliasing";
        try {
            texhost::Renderer renderer(PLUGIN_DIR "/" + std::string(c.plugin) + ".so");
            texhost::RenderRequest request;
            request.width = request.height = 16;
            request.antialias = c.antialias;
            request.params = renderer.default_params();
            if (const std::optional<int> slot = texhost::osa_slot(renderer.info()))
                request.params[static_cast<std::size_t>(*slot)].i = c.osa;
            const texhost::RenderResult result = renderer.render(request);
            if (c.refused) fail(what + ": rendered, not refused");
            else if (result.value.size() != 16 * 16) fail(what + ": rendered no image");
        } catch (const texhost::RenderError& e) {
            const std::string message = e.what();
            if (!c.refused) fail(what + ": refused: " + message);
            else if (message.find("--export-dynamic-symbol=rand,--export-dynamic-symbol=srand") == std::string::npos)
                fail(what + ": the message does not say how to link: " + message);
            else std::cout << what << ": refused: " << message << '\n';
        }
    }
    return failures == 0 ? 0 : 1;
}

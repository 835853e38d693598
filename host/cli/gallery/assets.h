// The files of the gallery page (host/cli/gallery/: the page, its pieces and its style), embedded into texhost at
// build time by host/serve/web/embed_assets.cmake, so that `texhost gallery` reads no file of its own.
#pragma once

#include <span>
#include <string_view>

namespace texhost::gallery {

struct Asset {
    std::string_view path;          // "/" and the file name, e.g. "/index.html"
    std::string_view content_type;  // by the file's extension
    std::string_view body;          // the file's bytes
};

// Every embedded file, in the order embed_assets.cmake was given them.
std::span<const Asset> assets();

}  // namespace texhost::gallery

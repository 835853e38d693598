// The files of the live preview page (host/serve/web/), embedded into texhost at build time by embed_assets.cmake.
#pragma once

#include <span>
#include <string_view>

namespace texhost::web {

struct Asset {
    std::string_view path;          // URL path, e.g. "/app.js"
    std::string_view content_type;  // by the file's extension
    std::string_view body;          // the file's bytes
};

// Every embedded file, in the order embed_assets.cmake was given them.
std::span<const Asset> assets();

}  // namespace texhost::web

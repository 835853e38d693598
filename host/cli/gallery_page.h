// The gallery's index.html: the renders of `texhost gallery` (gallery_command.cpp) laid out as a contact sheet.
// The page, its repeated pieces and its style are files in host/cli/gallery/, embedded at build time.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace texhost::cli {

// One rendered image pair on the page.
struct Card {
    std::string group;    // the heading it is shown under: the presets, or its sub-type
    bool preset = false;
    std::string subtype;  // name, or "" when the plug-in has none
    int subtype_index = 0;
    std::string label;
    std::string value_image;   // relative to the output folder
    std::string normal_image;  // "" when the render has no normal
    std::vector<std::pair<std::string, std::string>> params;  // name, value
    std::vector<bool> changed;
    std::string command;
    double seconds = 0.0;
};

// One plug-in's part of the page.
struct Section {
    std::string display_name;
    std::string file;
    std::vector<std::string> subtypes;
    std::vector<Card> cards;
};

// The page for the plug-ins of folder `dir`, rendered at width x height; `skipped` lists the files left out and
// why.
std::string gallery_page(const std::string& dir, int width, int height, const std::vector<Section>& sections,
                         const std::vector<std::pair<std::string, std::string>>& skipped);

// A plug-in's anchor on the page: letters and digits in lower case, any other run of characters one '-'.
std::string slug(std::string_view s);

}  // namespace texhost::cli

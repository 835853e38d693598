// The gallery page from its template files (host/cli/gallery/): index.html is the page with its style.css, and
// parts.html the pieces repeated for each plug-in, group, card and parameter. Each piece is filled in once per use
// with values escaped here; the filling reads the template only, so a value holding "{{" stays as it is.
#include "host/cli/gallery_page.h"

#include <cctype>
#include <map>
#include <stdexcept>
#include <string_view>

#include "host/base/text.h"
#include "host/cli/gallery/assets.h"

namespace texhost::cli {

namespace {

using Values = std::map<std::string, std::string, std::less<>>;

std::string_view asset(std::string_view path) {
    for (const gallery::Asset& a : gallery::assets())
        if (a.path == path) return a.body;
    throw std::logic_error("the gallery page has no embedded file " + std::string(path));
}

// `text` with every {{name}} replaced by its value; a name without a value is a fault of the template files.
std::string fill(std::string_view text, const Values& values) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t open = text.find("{{", at);
        if (open == std::string_view::npos) return out.append(text.substr(at));
        const std::size_t close = text.find("}}", open);
        if (close == std::string_view::npos) throw std::logic_error("the gallery template has an unclosed {{");
        const auto value = values.find(text.substr(open + 2, close - open - 2));
        if (value == values.end())
            throw std::logic_error("the gallery template names an unknown value " +
                                   std::string(text.substr(open, close + 2 - open)));
        out.append(text.substr(at, open - at)).append(value->second);
        at = close + 2;
    }
}

// The pieces of parts.html by name: each runs from its "<!-- part NAME -->" line to the next marker, without the
// last line feed; the opening comment is not a piece.
const std::map<std::string, std::string, std::less<>>& parts() {
    static const std::map<std::string, std::string, std::less<>> pieces = [] {
        std::map<std::string, std::string, std::less<>> out;
        const std::string_view text = asset("/parts.html");
        constexpr std::string_view kMarker = "<!-- part ";
        std::size_t at = text.find(kMarker);
        while (at != std::string_view::npos) {
            const std::size_t name_end = text.find(" -->\n", at);
            if (name_end == std::string_view::npos) throw std::logic_error("parts.html: a marker without its end");
            const std::string name(text.substr(at + kMarker.size(), name_end - at - kMarker.size()));
            const std::size_t body = name_end + 5;
            const std::size_t next = text.find(kMarker, body);
            std::string_view piece = text.substr(body, (next == std::string_view::npos ? text.size() : next) - body);
            if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
            out.emplace(name, piece);
            at = next;
        }
        return out;
    }();
    return pieces;
}

std::string part(std::string_view name, const Values& values = {}) {
    const auto p = parts().find(name);
    if (p == parts().end()) throw std::logic_error("parts.html has no part " + std::string(name));
    return fill(p->second, values);
}

std::string card_html(const Section& s, const Card& c, const std::string& width, const std::string& height) {
    std::string label = html_escape(c.label);
    if (!s.subtypes.empty() && !c.preset)
        label = part("label-subtype", {{"label", label}, {"subtype", html_escape(c.subtype)}});
    // What makes this card differ from the defaults, on one line; every value in its enlarged view, one row per
    // parameter so that each name sits beside its value.
    std::string diff, rows;
    for (std::size_t k = 0; k < c.params.size(); ++k) {
        const std::string name = html_escape(c.params[k].first), value = html_escape(c.params[k].second);
        if (c.changed[k]) diff += (diff.empty() ? "" : ", ") + name + " " + value;
        rows += part(c.changed[k] ? "changed-row" : "row", {{"name", name}, {"value", value}}) + "\n";
    }
    const std::string normal =
        c.normal_image.empty()
            ? std::string()
            : part("normal", {{"image", html_escape(c.normal_image)}, {"width", width}, {"height", height}});
    // The card's anchor: its image's file name, unique on the page.
    const std::string id = "card-" + slug(c.value_image);
    return part("card", {{"id", html_escape(id)},
                         {"image", html_escape(c.value_image)},
                         {"width", width},
                         {"height", height},
                         {"normal", normal},
                         {"alt", html_escape(c.label)},
                         {"label", label},
                         {"diff", diff.empty() ? part("no-diff") : part("diff", {{"diff", diff}})},
                         {"rows", rows},
                         {"command", html_escape(c.command)}});
}

// A plug-in's heading and its cards, grouped under the presets and each sub-type.
std::string section_html(const Section& s, const std::string& width, const std::string& height) {
    std::string groups, cards, heading;
    bool open = false;
    std::string current;
    const auto close = [&] {
        if (open) groups += part("group", {{"heading", heading}, {"cards", cards}}) + "\n";
        cards.clear();
    };
    for (const Card& c : s.cards) {
        if (!open || c.group != current) {
            close();
            if (c.preset) heading = part("presets-heading") + "\n";
            else if (!s.subtypes.empty())
                heading = part("subtype-heading",
                               {{"index", std::to_string(c.subtype_index)}, {"subtype", html_escape(c.subtype)}}) + "\n";
            else heading.clear();
            current = c.group;
            open = true;
        }
        cards += card_html(s, c, width, height) + "\n";
    }
    close();
    return part("section", {{"id", html_escape(slug(s.display_name))},
                            {"name", html_escape(s.display_name)},
                            {"file", html_escape(s.file)},
                            {"groups", groups}});
}

}  // namespace

std::string slug(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "x" : out;
}

std::string gallery_page(const std::string& dir, int width, int height, const std::vector<Section>& sections,
                         const std::vector<std::pair<std::string, std::string>>& skipped) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    std::size_t images = 0;
    std::string nav, looks, body, skipped_html;
    for (const Section& s : sections) {
        const std::string id = html_escape(slug(s.display_name));
        nav += part("nav", {{"id", id}, {"name", html_escape(s.display_name)}});
        // The page opens on the looks: every preset of every plug-in, in colour.
        for (const Card& c : s.cards) {
            images += c.normal_image.empty() ? 1 : 2;
            if (c.preset)
                looks += part("look", {{"id", id}, {"image", html_escape(c.value_image)}, {"width", w}, {"height", h},
                                       {"label", html_escape(c.label)}}) + "\n";
        }
        body += section_html(s, w, h);
    }
    if (!skipped.empty()) {
        std::string items;
        for (const auto& [file, why] : skipped)
            items += part("skipped-item", {{"file", html_escape(file)}, {"why", html_escape(why)}}) + "\n";
        skipped_html = part("skipped", {{"items", items}}) + "\n";
    }
    return fill(asset("/index.html"), {{"style", std::string(asset("/style.css"))},
                                       {"plugins", std::to_string(sections.size())},
                                       {"dir", html_escape(dir)},
                                       {"images", std::to_string(images)},
                                       {"width", w},
                                       {"height", h},
                                       {"nav", nav},
                                       {"looks", looks},
                                       {"sections", body},
                                       {"skipped", skipped_html}});
}

}  // namespace texhost::cli

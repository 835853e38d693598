#include "host/base/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace texhost {

std::string json_text(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json json_number(float v) {
    if (!std::isfinite(v)) return nullptr;
    if (v == std::trunc(v) && std::fabs(v) < 0x1p53f) return static_cast<std::int64_t>(v);
    // The double nearest the float's shortest text, which the encoder writes back as that text.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    double d = static_cast<double>(v);
    if (ec == std::errc()) std::from_chars(buf, end, d);
    return d;
}

Json json_error(std::string_view message) { return Json{{"error", std::string(message)}}; }

}  // namespace texhost

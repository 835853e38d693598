// The host's text: reading numbers and sizes that a user or a request typed, writing numbers, and making untrusted
// text (plug-in names, file names, request pieces) safe to show on a terminal, in HTML or on a shell line. JSON is
// in host/base/json.h. Every part of texhost reads and writes these through here, so that a value means the same on the
// command line, in a file and on the live preview page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace texhost {

// `s` in lower case (ASCII).
std::string lowercase(std::string_view s);

// Whether `a` and `b` are equal ignoring ASCII case.
bool iequals(std::string_view a, std::string_view b);

// `s` without leading and trailing white space.
std::string_view trim(std::string_view s);

// The int the whole of `text` spells (blanks around it and a leading '+' allowed); nullopt for anything else,
// a value beyond the int range included.
std::optional<int> parse_int(std::string_view text);

// The finite double the whole of `text` spells (blanks around it and a leading '+' allowed); nullopt otherwise.
std::optional<double> parse_double(std::string_view text);

// An image size as typed: "WxH" (or "WXH") or one number N for N x N. Only the form is checked here; each caller
// bounds the sides itself. nullopt when the text is not of that form.
struct SizeText {
    int width = 0;
    int height = 0;
};
std::optional<SizeText> parse_size_text(std::string_view text);

// A number in its shortest exact text ("0.1", "2", "1e-07"); "nan", "inf", "-inf" for the others.
std::string number_text(double v);
std::string number_text(float v);

// Text made safe for a terminal line: control characters (below 0x20, and 0x7F) become '?'.
std::string printable(std::string_view s);

// A piece of untrusted input quoted back in a message: control characters shown as \xNN (so that a NUL cannot cut
// the message short, nor a line break or an escape sequence disturb a terminal), cut after `max_length` bytes
// with "...".
std::string echo(std::string_view s, std::size_t max_length = 64);

// A file named in a message: 'path' (printable).
std::string quoted(const std::filesystem::path& p);

// A display name named in a message: "name" (printable).
std::string quoted_name(std::string_view name);

// Text escaped for HTML element content and attribute values.
std::string html_escape(std::string_view s);

// A shell word for a command line that can be copied and pasted: quoted with '...' when it needs quoting.
std::string shell_quote(std::string_view s);

}  // namespace texhost

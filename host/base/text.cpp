/*
 * Helpers for reading typed numbers and sizes, writing numbers, and rewriting untrusted bytes for
 * a given destination. All number reading goes through parse_number, which trims the text, strips
 * one leading '+', and requires std::from_chars to consume every remaining byte; parse_int,
 * parse_double and parse_size_text build on it. Numbers are written by std::to_chars in its
 * shortest round-trip form. printable and echo replace control bytes for terminal messages,
 * html_escape replaces markup characters, and shell_quote wraps any word that is not plain in
 * single quotes.
 */
#include "host/base/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace texhost {

namespace {

// std::tolower is defined only for values an unsigned char can hold (or EOF), so a byte above 0x7F
// is cast before the call rather than passed as a negative char.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The whole of `text` as a T by std::from_chars, blanks around it and a leading '+' allowed (one sign only:
// "+-1" is no number).
template <typename T>
std::optional<T> parse_number(std::string_view text) {
    std::string_view t = trim(text);
    // std::from_chars refuses a leading '+' itself, so one is stripped here before parsing.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        // A second sign is refused explicitly; otherwise from_chars would read "+-1" as -1 once
        // the '+' is gone.
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) return std::nullopt;
    }
    T v{};
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // An empty t covers both "" and a lone "+". The end check rejects a partial read, so "4x" and
    // "1 2" fail instead of yielding 4 or 1. An out-of-range error rejects "2147483648".
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

template <typename T>
std::string shortest_text(T v) {
    // Fixed words, so a NaN is always "nan" whatever its sign bit.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[32];
    // With no format or precision given, to_chars writes the shortest text that reads back as the
    // same value. For example, 0.1f gives "0.1", and 2.0 gives "2".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace

std::string lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<int> parse_int(std::string_view text) { return parse_number<int>(text); }

std::optional<double> parse_double(std::string_view text) {
    const std::optional<double> v = parse_number<double>(text);
    // "inf" and "nan" parse as non-finite values and are dropped here, so callers only ever
    // receive finite doubles.
    return v && std::isfinite(*v) ? v : std::nullopt;
}

std::optional<SizeText> parse_size_text(std::string_view text) {
    // Only the first 'x' or 'X' splits the text, so "64x64x2" fails because "64x2" is not an int.
    // "0x5" is read as 0 by 5, not as hex.
    const auto x = text.find_first_of("xX");
    const std::optional<int> w = parse_int(text.substr(0, x));
    // With no 'x', substr(0, npos) is the whole text and that one number gives both sides: "64"
    // becomes 64 x 64. Each half is trimmed by parse_int, so " 3 x 2 " is accepted.
    const std::optional<int> h = x == std::string_view::npos ? w : parse_int(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return SizeText{*w, *h};
}

std::string number_text(double v) { return shortest_text(v); }
std::string number_text(float v) { return shortest_text(v); }

std::string printable(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return out;
}

std::string echo(std::string_view s, std::size_t max_length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : s.substr(0, max_length)) {
        const auto u = static_cast<unsigned char>(c);
        // Each control byte becomes four characters: a line feed (0x0A) gives "\x0a", built from
        // kHex[0] and kHex[10].
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    // The cut counts input bytes before escaping, so the result can be longer than max_length.
    // "..." is added only when bytes were actually dropped.
    return s.size() > max_length ? out + "..." : out;
}

std::string quoted(const std::filesystem::path& p) { return "'" + printable(p.string()) + "'"; }

std::string quoted_name(std::string_view name) { return "\"" + printable(name) + "\""; }

std::string html_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Both quote characters are escaped, so the result holds in either a double-quoted or a
        // single-quoted attribute.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string shell_quote(std::string_view s) {
    // A word is plain when it is non-empty and uses only letters, digits and -_./=,:+. Such a word
    // passes through a POSIX shell unchanged; the empty word is not plain, so it becomes '' and
    // still counts as an argument.
    const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_./=,:+").find(c) != std::string_view::npos;
    });
    if (plain) return std::string(s);
    std::string out = "'";
    for (char c : s) {
        // Inside single quotes only the quote itself is special, so it is closed, an escaped quote
        // is added, and the quote is reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace texhost

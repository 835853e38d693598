/*
 * Turns what the user typed into plug-in files, parameter slots and render settings, and rewrites
 * CLI11's failures in texhost's own wording. Plug-in folders are derived from the running
 * executable's path and searched in order, so the first folder holding a name wins. A bare name is
 * matched by file name exactly, then ignoring case, then by display name. A typo gets a "did you
 * mean" hint from likely_meant, which ranks candidates by edit_distance. SettingOptions registers
 * settings as options and later applies the given ones, Command and CommandOption own thin
 * wrappers over CLI11 objects, and ProgressBar draws on stderr.
 */
#include "host/cli/cli_support.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

#include "host/worker/engine_factory.h"
#include "host/base/text.h"
#include "host/look/bit_diagram.h"
#include <optional>

#ifndef TEXHOST_INSTALL_LIBDIR
// The library folder under the install prefix that holds proctex/plugins; "lib" unless the build
// defines another.
#define TEXHOST_INSTALL_LIBDIR "lib"
#endif

namespace texhost::cli {

namespace {


// A name or value the user typed, quoted back: 'text'.
std::string single_quoted(std::string_view s) { return "'" + printable(s) + "'"; }

// The candidate nearest to `wanted` (edit distance, ignoring case) when it is within `slack` edits, or plus a third
// of its own length: a likely typo of it. nullopt when nothing is that near.
std::optional<std::string> likely_meant(std::string_view wanted, const std::vector<std::string>& candidates,
                                        std::size_t slack, std::size_t per_length) {
    const std::string* closest = nullptr;
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const std::string& c : candidates) {
        // Blank names are skipped, so a parameter with an empty or all-blank name is never offered
        // as a suggestion.
        if (trim(c).empty()) continue;
        const std::size_t d = edit_distance(wanted, c);
        // Only a strictly smaller distance replaces the best, so on a tie the earlier candidate is
        // kept.
        if (d < best) {
            best = d;
            closest = &c;
        }
    }
    // The allowance is the larger of slack and the candidate's length divided by per_length, where
    // 0 disables the length part. With slack 2 and per_length 3, a 12-letter candidate allows 4
    // edits and a 5-letter one allows 2.
    if (closest && best <= std::max(slack, per_length ? closest->size() / per_length : 0)) return *closest;
    return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> plugin_search_dirs() {
    std::error_code ec;
    // If the executable's path cannot be read, no folder is searched; default_plugin_dir then
    // throws and known_plugins returns nothing.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // Two levels up from PREFIX/bin/texhost is PREFIX, giving PREFIX/plugins first and
    // PREFIX/LIBDIR/proctex/plugins second.
    const std::filesystem::path base = exe.parent_path().parent_path();
    std::vector<std::filesystem::path> dirs = {base / "plugins", base / TEXHOST_INSTALL_LIBDIR / "proctex" / "plugins"};
    // When LIBDIR is not "lib", the plain lib folder is still searched, after the others.
    if (std::string_view(TEXHOST_INSTALL_LIBDIR) != "lib") dirs.push_back(base / "lib" / "proctex" / "plugins");
    return dirs;
}

std::filesystem::path default_plugin_dir() {
    for (const std::filesystem::path& d : plugin_search_dirs()) {
        std::error_code ec;
        // The error_code overload keeps a folder that cannot be inspected from throwing; it simply
        // counts as absent.
        if (std::filesystem::is_directory(d, ec)) return d;
    }
    throw UsageError("no plug-in folder found beside texhost: give DIR");
}

std::vector<KnownPlugin> known_plugins() {
    std::vector<KnownPlugin> found;
    for (const std::filesystem::path& dir : plugin_search_dirs()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        for (const std::filesystem::path& file : find_plugins(dir)) {
            // The key is the file name without its extension, e.g. masontex.so is known as
            // masontex.
            const std::string name = file.stem().string();
            // The first folder holding a name wins, as it does for resolve_plugin.
            if (std::none_of(found.begin(), found.end(), [&](const KnownPlugin& k) { return k.name == name; }))
                found.push_back({name, file});
        }
    }
    // Sorting happens after de-duplication, so folder order decides which file wins a name but not
    // the listed order.
    std::sort(found.begin(), found.end(), [](const KnownPlugin& a, const KnownPlugin& b) { return a.name < b.name; });
    return found;
}

std::filesystem::path resolve_plugin(const std::string& argument) {
    if (argument.empty()) throw UsageError("no plug-in given");
    const std::filesystem::path given(argument);
    // Any argument containing '/' is returned as a path without checking it exists, so it never
    // falls back to a name search.
    std::error_code ec;
    // A path, or a file of that name here (a folder of that name, such as a gallery's, is no plug-in file).
    if (argument.find('/') != std::string::npos || std::filesystem::is_regular_file(given, ec)) return given;
    // Something that exists and is not a folder, even if it is not a regular file, is also
    // returned as given.
    if (std::filesystem::exists(given, ec) && !std::filesystem::is_directory(given, ec)) return given;

    // A bare name: the file name without ".so", then the display name, each ignoring case.
    const std::vector<KnownPlugin> known = known_plugins();
    // For "Foo.so" the search uses "Foo"; any other argument is compared whole.
    const std::string wanted = given.extension() == ".so" ? given.stem().string() : argument;
    // The exact match is tried before the case-insensitive one, so when two files differ only in
    // case, the one spelled as typed wins.
    for (const KnownPlugin& k : known)
        if (k.name == wanted) return k.path;
    for (const KnownPlugin& k : known)
        if (iequals(k.name, wanted)) return k.path;
    // This pass loads each known plug-in in turn until one matches, so it runs only after both
    // cheaper passes fail.
    for (const KnownPlugin& k : known) {
        try {
            // Read by a worker process, as a render is: a plug-in that crashes while loading cannot take texhost
            // with it.
            if (iequals(describe_plugin(k.path, worker_process_options()).info.display_name, wanted)) return k.path;
        } catch (const std::exception&) {
            // A file that does not load is found by its file name only.
        }
    }

    // A file name (with ".so") that names nothing: opening it reports the missing file.
    if (given.extension() == ".so") return given;
    // Names are reached here only after every pass failed; an argument with ".so" returned just
    // above instead.
    std::string message = "no plug-in named " + single_quoted(given.string());
    std::vector<std::string> names;
    for (const KnownPlugin& k : known) names.push_back(k.name);
    // A file name within 2 edits, or a third of its length, is offered as the likely intended one.
    if (const auto meant = likely_meant(wanted, names, 2, 3))
        message += " (did you mean " + single_quoted(*meant) + "?)";
    else if (known.empty())
        message += ": no such file, and no plug-ins are installed beside texhost";
    else
        message += ": no such file, and none of the plug-ins beside texhost (see: texhost info) has that name";
    throw UsageError(message);
}

bool has_command(const CLI::App& app, std::string_view name) {
    // Passing a filter makes CLI11 list every registered subcommand rather than only those parsed.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->get_name() == name) return true;
    return false;
}

std::string unknown_command_message(const CLI::App& app, std::string_view name) {
    std::string message = single_quoted(std::string(name)) + " is not a command";
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!sub->get_group().empty()) commands.push_back(sub->get_name());  // hidden commands are not suggested
    // With per_length 0, a command is suggested only within 2 edits.
    if (const auto meant = likely_meant(name, commands, 2, 0))
        return message + " (did you mean " + single_quoted(*meant) + "?)";
    return message + " (see texhost --help)";
}

namespace {

// Every spelling of the options of `command` ("--tileable", "-o" ...), for suggestions.
std::vector<std::string> option_names(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        // CLI11 stores names without dashes; the dashes are added back so that suggestions match
        // what the user types.
        for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
        for (const std::string& s : option->get_snames()) names.push_back("-" + s);
    }
    return names;
}

// The words the user gave that no option or argument took, in the order typed, with the nearest option for each
// one that looks like a mistyped option, and a hint for a parameter name cut in two by a missing pair of quotes.
std::string extras_message(const CLI::App& app, const std::vector<std::string>& extras) {
    const auto parsed = app.get_subcommands();
    // Option names come from the first parsed command, or from the top-level app when no command
    // was parsed.
    const CLI::App& command = parsed.empty() ? app : *parsed.front();
    const std::vector<std::string> names = option_names(command);
    std::string message = extras.size() == 1 ? "unknown option or argument" : "unknown options or arguments";
    for (const std::string& x : extras) message += " " + single_quoted(x);
    std::vector<std::string> hints;
    for (const std::string& x : extras) {
        // Only words starting with '-' are compared with option names, and a lone "-" is skipped.
        if (x.size() < 2 || x[0] != '-') continue;
        // "--tilable=1" is compared as "--tilable", so the value does not count against the edit
        // distance.
        const std::string name = x.substr(0, x.find('='));
        if (const auto meant = likely_meant(name, names, 2, 3))
            hints.push_back(extras.size() == 1 ? "did you mean " + single_quoted(*meant) + "?"
                                               : "did you mean " + single_quoted(*meant) + " for " + single_quoted(name) + "?");
    }
    // "-p Tiles X=4": the name's second word arrives on its own.
    for (const std::string& x : extras)
        if (!x.starts_with('-') && x.find('=') != std::string::npos) {
            // One such word is enough for the hint; the loop stops at the first.
            hints.push_back("a parameter name with a space is quoted whole, e.g. -p \"Tiles X=4\"");
            break;
        }
    for (const std::string& h : hints) message += " (" + h + ")";
    return message;
}

}  // namespace

std::string usage_message(const CLI::App& app, const CLI::Error& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // CLI11 lists the words last first; the parsed commands hold them in the order typed.
        const std::vector<std::string> extras = app.remaining(true);
        // With nothing remaining, control falls through to the rewording of CLI11's own text
        // below.
        if (!extras.empty()) return extras_message(app, extras);
    }
    auto after = [&](std::string_view prefix) -> std::optional<std::string> {
        // rfind(prefix, 0) can only match at position 0, so this is a starts-with test.
        if (what.rfind(prefix, 0) != 0) return std::nullopt;
        return std::string(trim(std::string_view(what).substr(prefix.size())));
    };
    // CLI11's wording, said the way the rest of texhost says things.
    if (auto rest = after("Could not convert:")) {
        // For a rest of "--size = abc" the result is "bad value 'abc' for --size"; without " = "
        // control falls through to the generic text.
        const auto eq = rest->find(" = ");
        if (eq != std::string::npos)
            return "bad value " + single_quoted(rest->substr(eq + 3)) + " for " + rest->substr(0, eq);
    }
    if (auto rest = after("The following argument was not expected:")) return "unknown option or argument " + single_quoted(*rest);
    // The rest is kept exactly as CLI11 wrote it, not quoted again.
    if (auto rest = after("The following arguments were not expected:")) return "unknown options or arguments " + *rest;
    if (what.find("At Most 1 required but received") != std::string::npos) {
        // The text before the first colon is kept as the name of the repeated option.
        const auto colon = what.find(':');
        return what.substr(0, colon) + " is given more than once; it takes one value";
    }
    // The list of commands is spelled out here, not read from the app.
    if (what == "A subcommand is required") return "a command is required: info, render, gallery or serve";
    std::string text = what;
    // The first letter is lower-cased (ASCII only) to match the style of texhost's other messages.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Levenshtein distance over lower-cased copies, keeping one row of the table: after step i, row[j]
// is the distance between the first i letters of x and the first j of y.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::string x = lowercase(a), y = lowercase(b);
    std::vector<std::size_t> row(y.size() + 1);
    // Row zero: reaching j letters from nothing takes j insertions.
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        // diagonal holds the previous row's value at j-1, saved before the row is overwritten in
        // place.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t above = row[j];
            // The three options are deletion, insertion and substitution, with substitution free
            // when the letters match. For example, "tileable" to "tilable" is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Lookup order: exact name, then a unique match ignoring case and blanks, then "#N". Otherwise a
// UsageError is thrown with a suggestion.
const ParamInfo& find_param_by_name(const PluginInfo& info, std::string_view name, std::string_view plugin_ref) {
    for (const ParamInfo& p : info.params)
        if (p.name == name) return p;

    // The one name that matches when case and surrounding blanks are ignored.
    const std::string wanted = lowercase(trim(name));
    const ParamInfo* loose = nullptr;
    int loose_count = 0;
    // An empty wanted name is excluded, so a blank argument never matches parameters with blank
    // names.
    for (const ParamInfo& p : info.params)
        if (!wanted.empty() && lowercase(trim(p.name)) == wanted) {
            loose = &p;
            ++loose_count;
        }
    // Two or more loose matches are ambiguous and fall through, so such a parameter needs its
    // exact name or its slot.
    if (loose_count == 1) return *loose;

    // "#N": slot N, for tables with repeated or blank names.
    const std::string_view t = trim(name);
    // "#N" is read only after every name match fails, so a parameter literally named "#2" is found
    // by name first. A lone "#" is not a slot.
    if (const std::optional<int> n = t.size() > 1 && t.front() == '#' ? parse_int(t.substr(1)) : std::nullopt) {
        const int slot = *n;
        if (slot >= 0 && slot < static_cast<int>(info.params.size())) return info.params[static_cast<std::size_t>(slot)];
        // With no parameters at all, this message reads "slots 0 to -1".
        throw UsageError(info.display_name + " has no parameter slot " + std::to_string(slot) + " (slots 0 to " +
                         std::to_string(static_cast<int>(info.params.size()) - 1) + ")");
    }

    std::string message = "unknown parameter " + quoted_name(name) + " for " + printable(info.display_name);
    std::vector<std::string> names;
    for (const ParamInfo& p : info.params) names.push_back(p.name);
    // Parameter names get a wider allowance: 3 edits, or half the name's length, e.g. 5 for a
    // 10-letter name.
    if (const auto meant = likely_meant(name, names, 3, 2))
        message += " (did you mean " + quoted_name(*meant) + "?)";
    else
        message += " (see: texhost info " + shell_quote(plugin_ref) + ")";
    throw UsageError(message);
}

void apply_assignments(const PluginInfo& info, const std::vector<std::string>& assignments, ParamValues& params,
                       const std::function<void(const std::string&)>& warn,
                       std::string_view plugin_ref) {
    // Assignments apply in order, so a name given twice keeps its last value.
    for (std::size_t k = 0; k < assignments.size(); ++k) {
        const std::string& a = assignments[k];
        // The first '=' splits, so a value may contain '=' but a name cannot.
        const auto eq = a.find('=');
        if (eq == std::string::npos) {
            // "-p Tiles X=4" without quotes gives "Tiles" and "X=4": say how the whole name is given.
            if (k + 1 < assignments.size() && assignments[k + 1].find('=') != std::string::npos)
                throw UsageError("parameter assignment '" + printable(a) + "' has no '=' (expected NAME=VALUE; a name "
                                 "with a space is quoted whole: -p \"" + printable(a + " " + assignments[k + 1]) + "\")");
            // The hint about quoting a name with a space is given only when the next word holds
            // the '='.
            throw UsageError("parameter assignment '" + printable(a) + "' has no '=' (expected NAME=VALUE)");
        }
        const ParamInfo& p = find_param_by_name(info, std::string_view(a).substr(0, eq), plugin_ref);
        bool out_of_range = false;
        try {
            // The parsed value is stored even when out_of_range is set; the flag only triggers the
            // warning below.
            params[static_cast<std::size_t>(p.slot)] = parse_param_text(p, std::string_view(a).substr(eq + 1), &out_of_range);
        } catch (const ParamError& e) {
            throw UsageError(printable(e.what()));
        }
        // With no warn function, a value outside its range passes silently.
        if (out_of_range && warn) {
            // The seed shown in the warning is brought into 0..255 even for negative input: -1
            // gives (-1 % 256 + 256) % 256 = 255, and 300 gives 44.
            const int32_t v = params[static_cast<std::size_t>(p.slot)].i;
            // The noise's seed picks one of 256 variants: seeds 256 apart are the same noise.
            const bool noise_seed = p.name == "Seed" && p.kind == ParamKind::Integer && p.min_value == 0.0f &&
                                    p.max_value == 255.0f;
            warn(quoted_name(p.name) + " = " + format_param_value(p, params[static_cast<std::size_t>(p.slot)]) +
                 " lies outside its range " + number_text(p.min_value) + " to " + number_text(p.max_value) +
                 "; it is passed on unchanged" +
                 (noise_seed ? " (the noise repeats every 256 seeds: this is Seed " + std::to_string((v % 256 + 256) % 256) + ")"
                             : std::string()));
        }
    }
}

bool set_switch(const PluginInfo& info, std::string_view name, bool on, ParamValues& params) {
    const ParamInfo* p = info.find_param(name);
    // Returns false, leaving params untouched, when the name is unknown or names something other
    // than a switch.
    if (!p || p->kind != ParamKind::Switch) return false;
    params[static_cast<std::size_t>(p->slot)].i = on ? 1 : 0;
    return true;
}

void SettingOptions::add(Command* command, Setting setting, std::string help) {
    const SettingKey& key = setting_key(setting);
    auto entry = std::make_unique<Entry>();
    entry->setting = setting;
    // A key with no value placeholder becomes a flag, which takes no value.
    entry->flag = key.value.empty();
    const std::string name = shown_key(key, kCommandLine);
    const std::string text = help.empty() ? std::string(key.help) : help;
    if (entry->flag) {
        entry->option = command->add_flag(name, text);
    } else {
        // CLI11 writes the typed text into entry->text. Holding Entry by unique_ptr keeps that
        // address fixed when entries_ grows.
        entry->option = command->add_option(name, entry->text, text);
        entry->option->type_name(std::string(key.value));
    }
    entries_.push_back(std::move(entry));
}

bool SettingOptions::given(Setting setting) const {
    // Only the first entry for a setting is consulted.
    for (const auto& e : entries_)
        if (e->setting == setting) return e->option->count() > 0;
    return false;
}

std::string SettingOptions::text(Setting setting) const {
    // A given flag reads as "1"; a setting that was not given reads as empty.
    for (const auto& e : entries_)
        if (e->setting == setting && e->option->count() > 0) return e->flag ? "1" : e->text;
    return {};
}

void SettingOptions::apply(RenderSetting& setting, const PluginInfo* info) const {
    auto read = [&](const Entry& e) {
        // Settings that were not given are left as they are in setting.
        if (e.option->count() == 0) return;
        try {
            setting.set(e.setting, e.flag ? "1" : e.text, shown_key(setting_key(e.setting), kCommandLine), info);
        } catch (const SettingError& error) {
            throw UsageError(error.what());
        }
    };
    // Crop is set first, then every other given setting in the order added. A SettingError becomes
    // a UsageError.
    for (const auto& e : entries_)
        if (e->setting == Setting::Crop) read(*e);
    for (const auto& e : entries_)
        if (e->setting != Setting::Crop) read(*e);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

ProgressBar::ProgressBar(std::string label, double delay) : label_(std::move(label)), delay_(delay) {}

ProgressBar::~ProgressBar() {
    // "\r" returns to column 0 and "\033[K" erases to the end of the line, removing the bar.
    if (shown_) std::cerr << "\r\033[K" << std::flush;
}

void ProgressBar::update(const RenderProgress& p) {
    // Nothing is drawn until delay seconds have passed, so a short render shows no bar; once
    // drawn, the bar keeps updating. A total of zero rows is ignored, which also prevents dividing
    // by zero.
    if (p.rows_total <= 0 || (!shown_ && p.seconds < delay_)) return;
    if (p.rows_done >= p.rows_total) return;  // the destructor erases the bar
    shown_ = true;
    const double fraction = static_cast<double>(p.rows_done) / p.rows_total;
    constexpr int kWidth = 30;
    // For 45 of 100 rows, fraction 0.45 gives 13 '#' (13.5 truncated) and 17 '.'.
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::ostringstream line;
    line << "\r" << label_ << " [" << bar << "] " << static_cast<int>(fraction * 100.0) << "%";
    if (p.rows_done > 0) {
        // This assumes the rate so far holds: 10 s at 25% gives 10 * 0.75 / 0.25 = 30 s. It runs
        // only with rows_done above 0, so fraction is never zero here.
        const double left = p.seconds * (1.0 - fraction) / fraction;
        char buf[32];
        // Up to 360000 s, which is 100 h, the time is shown in minutes and seconds, e.g. 125 s as
        // "2 min 05 s left".
        if (left < 60.0) std::snprintf(buf, sizeof buf, "%.0f s left", std::ceil(left));
        else if (left < 360000.0) std::snprintf(buf, sizeof buf, "%d min %02d s left", static_cast<int>(left) / 60, static_cast<int>(left) % 60);
        else std::snprintf(buf, sizeof buf, "more than 100 h left");
        line << "  " << buf;
    }
    // Erases whatever a longer previous line left to the right of the new one.
    line << "\033[K";
    std::cerr << line.str() << std::flush;
}

// ---- Command and CommandOption over CLI11 -----------------------------------------------------------------------

CommandOption* CommandOption::required() {
    option_->required();
    return this;
}

CommandOption* CommandOption::capture_default_str() {
    option_->capture_default_str();
    return this;
}

CommandOption* CommandOption::type_name(std::string name) {
    option_->type_name(std::move(name));
    return this;
}

std::size_t CommandOption::count() const { return option_->count(); }

Command::~Command() = default;

// options_ owns each wrapper, so the returned pointer stays valid as long as this Command.
CommandOption* Command::keep(CLI::Option* option) {
    options_.push_back(std::make_unique<CommandOption>(option));
    return options_.back().get();
}

Command* Command::add_subcommand(std::string name, std::string description) {
    // Subcommands are owned the same way, by commands_.
    commands_.push_back(std::make_unique<Command>(app_->add_subcommand(std::move(name), std::move(description))));
    return commands_.back().get();
}

Command* Command::footer(std::string text) {
    app_->footer(std::move(text));
    return this;
}

Command* Command::group(std::string name) {
    app_->group(std::move(name));
    return this;
}

template <class T>
CommandOption* Command::add_option(std::string name, T& target, std::string help) {
    return keep(app_->add_option(std::move(name), target, std::move(help)));
}

// The template body is defined only in this file, so other files can use add_option only with
// these target types.
template CommandOption* Command::add_option(std::string, std::string&, std::string);
template CommandOption* Command::add_option(std::string, std::vector<std::string>&, std::string);
template CommandOption* Command::add_option(std::string, int&, std::string);
template CommandOption* Command::add_option(std::string, unsigned&, std::string);
template CommandOption* Command::add_option(std::string, std::int64_t&, std::string);
template CommandOption* Command::add_option(std::string, double&, std::string);

CommandOption* Command::add_flag(std::string name, bool& target, std::string help) {
    return keep(app_->add_flag(std::move(name), target, std::move(help)));
}

// CLI11 calls on_given with the number of times the flag was given.
CommandOption* Command::add_flag(std::string name, std::function<void(std::int64_t)> on_given, std::string help) {
    return keep(app_->add_flag_function(std::move(name), std::move(on_given), std::move(help)));
}

CommandOption* Command::add_flag(std::string name, std::string help) {
    // CLI11 reads a const string as the description; a mutable one would be taken as the flag's variable.
    const std::string& description = help;
    return keep(app_->add_flag(std::move(name), description));
}

void Command::callback(std::function<void()> run) { app_->callback(std::move(run)); }

}  // namespace texhost::cli

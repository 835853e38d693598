// Pieces of the texhost command line shared by its sub-commands: finding a plug-in by name, reading parameter
// assignments, sizes and regions, and reporting progress and warnings (text helpers: host/base/text.h, JSON: host/base/json.h).
#pragma once

#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin/plugin_host.h"
#include "host/look/setting.h"
#include "host/render/renderer.h"
#include "host/base/text.h"

namespace CLI {
class App;
class Error;
class Option;
}  // namespace CLI

namespace texhost::cli {

// A fault in what the user typed (a value, a name, a size): reported as one line, exit status 1.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The part of the command-line parser (CLI11) that the commands use to declare themselves, behind a small
// interface: a command file adds its sub-command, options, flags and callback through Command and never includes
// CLI11, whose header costs seconds of compile time in every file that includes it (only this header's
// cli_support.cpp and texhost_main.cpp include it).
// One option or flag of a command. Each call returns the option itself, to chain as CLI11 does.
class CommandOption {
  public:
    explicit CommandOption(CLI::Option* option) : option_(option) {}
    // The command fails with a usage message when the option is missing.
    CommandOption* required();
    // --help shows the value the option's variable holds before parsing as its default.
    CommandOption* capture_default_str();
    // The word --help shows for the option's value.
    CommandOption* type_name(std::string name);
    // How many times the user gave it (0: not given).
    std::size_t count() const;

  private:
    CLI::Option* option_;
};

// A command (texhost itself or one of its sub-commands) that options are added to. A Command owns the sub-commands
// and options made from it; the CLI11 application it wraps must outlive it.
class Command {
  public:
    explicit Command(CLI::App* app) : app_(app) {}
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    Command* add_subcommand(std::string name, std::string description);
    // Text shown at the end of the command's --help.
    Command* footer(std::string text);
    // The group --help lists the command under; "" hides it.
    Command* group(std::string name);
    // An option (a name starting with "-") or a positional argument (a bare name) read into `target`. Built for
    // std::string, std::vector<std::string>, int, unsigned, std::int64_t and double (command_line.cpp).
    template <class T>
    CommandOption* add_option(std::string name, T& target, std::string help = {});
    // A flag that sets `target`; one that calls `on_given` with its count; one only counted (CommandOption::count).
    CommandOption* add_flag(std::string name, bool& target, std::string help);
    CommandOption* add_flag(std::string name, std::function<void(std::int64_t)> on_given, std::string help);
    CommandOption* add_flag(std::string name, std::string help);
    // What the command does once its options are parsed.
    void callback(std::function<void()> run);

    CLI::App& app() { return *app_; }

  private:
    CommandOption* keep(CLI::Option* option);

    CLI::App* app_;
    std::vector<std::unique_ptr<Command>> commands_;
    std::vector<std::unique_ptr<CommandOption>> options_;
};

// A plug-in file found beside texhost: its name (the file name without ".so") and path.
struct KnownPlugin {
    std::string name;
    std::filesystem::path path;
};

// Every plug-in file in plugin_search_dirs(), sorted by name; of two files with one name, the first folder's.
std::vector<KnownPlugin> known_plugins();

// The plug-in file a command-line argument names: the path itself when it exists, otherwise, for a bare name such
// as "masontex", <name>.so in the plug-in folders next to the texhost program (the build tree's plugins/ and the
// installed lib/proctex/plugins), matched by file name, then by display name, ignoring case ("MasonTex"). A file
// name ending in ".so" that nothing matches is returned unchanged, so that opening it reports the missing file; a
// bare name that nothing matches throws UsageError with the closest known name.
std::filesystem::path resolve_plugin(const std::string& argument);

// Whether `app` has a sub-command called `name`; the message for a first word that is none, with a suggestion.
bool has_command(const CLI::App& app, std::string_view name);
std::string unknown_command_message(const CLI::App& app, std::string_view name);

// A command-line parse error in texhost's own words (`app` is the program's App, after the parse that failed):
// unknown words in the order typed, with the nearest option of the command for a mistyped one.
std::string usage_message(const CLI::App& app, const CLI::Error& e);

// The folders resolve_plugin searches, in order.
std::vector<std::filesystem::path> plugin_search_dirs();

// The folder `gallery` and `serve` use when given none: the first of plugin_search_dirs() that exists. Throws
// UsageError when there is none.
std::filesystem::path default_plugin_dir();

// The parameter an assignment's name refers to: the exact display name, else the one name that matches ignoring
// case and surrounding blanks, else "#N" for slot N. Throws UsageError naming the closest display name.
// `plugin_ref` is how the message tells the user to name the plug-in for `texhost info`.
const ParamInfo& find_param_by_name(const PluginInfo& info, std::string_view name, std::string_view plugin_ref = "PLUGIN");

// Applies "NAME=VALUE" assignments to a parameter block, each parsed by its slot's type code. Calls `warn` for a
// value outside the parameter's declared range (the value is used unchanged). Throws UsageError.
void apply_assignments(const PluginInfo& info, const std::vector<std::string>& assignments, ParamValues& params,
                       const std::function<void(const std::string&)>& warn,
                       std::string_view plugin_ref = "PLUGIN");

// Sets a switch by display name if the plug-in has it; returns false when it does not.
bool set_switch(const PluginInfo& info, std::string_view name, bool on, ParamValues& params);

// The options of the render setting's key table (host/look/setting.h) on one command: each is registered with the
// table's spelling and help, and the ones given are read by RenderSetting::set, so every command checks an option
// it shares with `render` the same way.
class SettingOptions {
  public:
    // Registers --KEY (a flag for a setting without a value). `help` replaces the table's help when given.
    void add(Command* command, Setting setting, std::string help = {});
    // Whether the user gave the option.
    bool given(Setting setting) const;
    // The text the user gave (empty when not given).
    std::string text(Setting setting) const;
    // Reads every given option into `setting` (a crop before the size it is cut from). Throws UsageError.
    void apply(RenderSetting& setting, const PluginInfo* info) const;

  private:
    struct Entry {
        Setting setting;
        CommandOption* option = nullptr;
        std::string text;
        bool flag = false;
    };
    std::vector<std::unique_ptr<Entry>> entries_;
};

// Whether standard error is a terminal (progress bars and summaries go there only then).
bool stderr_is_terminal();

// A progress bar on standard error: it appears once a render has taken longer than `delay` seconds, shows the
// percentage and the time left, and is erased when the render ends.
class ProgressBar {
  public:
    explicit ProgressBar(std::string label, double delay = 0.5);
    ~ProgressBar();
    void update(const RenderProgress& p);

  private:
    std::string label_;
    double delay_;
    bool shown_ = false;
};

// The edit distance between two strings, ignoring case (for "did you mean").
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace texhost::cli

// The part of the command-line parser (CLI11) that texhost's commands use to declare themselves, behind a small
// interface: a command file adds its sub-command, options, flags and callback through Command and never includes
// CLI11, whose header costs seconds of compile time in every file that includes it. Only command_line.cpp,
// cli_support.cpp and texhost_main.cpp include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace texhost::cli {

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

}  // namespace texhost::cli

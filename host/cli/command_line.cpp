// Command and CommandOption over CLI11 (host/cli/command_line.h).
#include "host/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <utility>

namespace texhost::cli {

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

// Destroying a Command frees only its wrappers; the CLI11 app and options they point to stay with
// CLI11.
Command::~Command() = default;

// Each wrapper is held by a unique_ptr, so the pointer handed back stays valid as the vector
// grows, for as long as this Command lives.
CommandOption* Command::keep(CLI::Option* option) {
    options_.push_back(std::make_unique<CommandOption>(option));
    return options_.back().get();
}

// CLI11 owns the new sub-command's App, while this Command owns the wrapper that a command file
// goes on to fill.
Command* Command::add_subcommand(std::string name, std::string description) {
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

// Defined here rather than in the header so that CLI11 stays out of command files; only the types
// instantiated below will link.
template <class T>
CommandOption* Command::add_option(std::string name, T& target, std::string help) {
    return keep(app_->add_option(std::move(name), target, std::move(help)));
}

template CommandOption* Command::add_option(std::string, std::string&, std::string);
template CommandOption* Command::add_option(std::string, std::vector<std::string>&, std::string);
template CommandOption* Command::add_option(std::string, int&, std::string);
template CommandOption* Command::add_option(std::string, unsigned&, std::string);
template CommandOption* Command::add_option(std::string, std::int64_t&, std::string);
template CommandOption* Command::add_option(std::string, double&, std::string);

CommandOption* Command::add_flag(std::string name, bool& target, std::string help) {
    return keep(app_->add_flag(std::move(name), target, std::move(help)));
}

// CLI11 calls `on_given` after parsing with the number of times the flag was given, and only when
// it was given.
CommandOption* Command::add_flag(std::string name, std::function<void(std::int64_t)> on_given, std::string help) {
    return keep(app_->add_flag_function(std::move(name), std::move(on_given), std::move(help)));
}

// Without a target, CLI11 only counts the flag, which CommandOption::count then reports.
CommandOption* Command::add_flag(std::string name, std::string help) {
    return keep(app_->add_flag(std::move(name), help));
}

void Command::callback(std::function<void()> run) { app_->callback(std::move(run)); }

}  // namespace texhost::cli

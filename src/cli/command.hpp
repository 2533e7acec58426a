#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/flags.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/result.hpp"

namespace shelvora::cli {

// One node of a command tree. The tree owns its children; a command is neither copied nor
// moved once built, because children point back at their parent.
class Command {
  public:
    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    std::string use;  // "set <name>"; the first word is the command's name
    std::vector<std::string> aliases;
    std::string shortHelp, longHelp, example;
    std::vector<std::string> suggestFor;  // extra words that suggest this command
    // Completion candidates for the first positional argument ("name" or "name\tdescription").
    std::vector<std::string> validArgs;
    bool hidden = false;
    std::string deprecated;  // non-empty: still runs, but is no longer offered
    // Empty: anything goes, except that a command with sub-commands rejects unknown words.
    PositionalArgs args;
    RunFunc run;  // empty: not runnable; running it prints its help
    // The nearest one up the tree (this command included) runs before `run`; not when
    // -h/--help asks for help, nor for a command without `run`.
    RunFunc persistentPreRun;
    int suggestionsMinimumDistance = 2;
    // Either set on this command or any ancestor switches the framework's own printing of the
    // error ("Error: ...") and of the usage off.
    bool silenceErrors = false, silenceUsage = false;
    // Turns flag-parse errors into the error returned; the nearest one up the tree applies.
    std::function<core::Error(Command&, core::Error)> flagErrorFunc;
    // Every argument after the command words is positional; even -h is not interpreted.
    bool disableFlagParsing = false;

    FlagSet& flags() { return flags_; }
    const FlagSet& flags() const { return flags_; }
    FlagSet& persistentFlags() { return persistentFlags_; }
    const FlagSet& persistentFlags() const { return persistentFlags_; }

    Command& addCommand(std::unique_ptr<Command> child);
    // Leaves adding the sub-commands to `add`, which runs once, when something first asks for
    // them (a command word, help, completion, suggestions): a run builds only the branches it
    // looks into. All of a command's sub-commands should come from it.
    void addCommandsLater(std::function<void(Command&)> add);
    // In the order they were added.
    const std::vector<std::unique_ptr<Command>>& commands() const;
    Command* parent() { return parent_; }
    const Command* parent() const { return parent_; }
    Command& root();
    const Command& root() const;
    std::string name() const;
    // "shelvora context set"
    std::string commandPath() const;
    // The word that selected this command in the last execute: its name or one of its aliases.
    const std::string& calledAs() const { return calledAs_; }
    bool runnable() const { return static_cast<bool>(run); }
    // Offered in help, suggestions and completion: not hidden, not deprecated, not the
    // automatic help command, and runnable or with available sub-commands of its own.
    bool isAvailable() const;
    bool hasAvailableSubCommands() const;
    // `example`, or for a command without one, the first example line of each of its available
    // sub-commands: a group can never show an example its commands no longer have.
    std::string examples() const;
    // The direct child named `word` or aliased so.
    Command* findChild(std::string_view word) const;

    // Flags visible to this command: local ones first, then persistent ones up the tree.
    FlagScope flagScope() const;
    // Whether the flag was given explicitly on the command line (even as `--output=`).
    bool changed(std::string_view flag) const;
    // Typed values of visible flags by long name; a missing flag or another type reads as the
    // zero value.
    std::string getString(std::string_view flag) const;
    bool getBool(std::string_view flag) const;
    std::int64_t getInt(std::string_view flag) const;
    std::vector<std::string> getStringArray(std::string_view flag) const;
    std::optional<FlagView> lookupFlag(std::string_view flag) const;
    // Every visible flag, local ones first.
    std::vector<FlagView> visibleFlags() const;

    // Set anywhere, read by the command and its descendants; the root's apply by default.
    const core::Context& context() const;
    void setContext(core::Context ctx);
    std::istream& in() const;
    std::ostream& out() const;
    std::ostream& err() const;
    void setIn(std::istream& in) { in_ = &in; }
    void setOut(std::ostream& out) { out_ = &out; }
    void setErr(std::ostream& err) { err_ = &err; }

    // Names of available sub-commands close to `typed`, sorted by name.
    std::vector<std::string> suggestionsFor(std::string_view typed) const;

    void printHelp(std::ostream& os);
    std::string helpString();
    std::string usageString();

    struct ExecuteResult {
        Command* command;  // the command selected from the arguments; never null
        core::Status status;
    };
    // Runs the whole tree from the root: finds the command named by `words`, parses its flags,
    // handles help, validates positional arguments, runs the pre-run hook and the command.
    ExecuteResult execute(const Args& words);

    struct FindResult {
        Command* command;
        Args args;  // what is left after the command words: flags and positionals
    };
    // Walks the command words in `words` (flags may come before, between or after them).
    FindResult find(const Args& words);

    // Adds what every tree gets: `-h/--help` on every command, and on a root with
    // sub-commands the `help` and `completion` commands plus the hidden completion entry
    // points. Idempotent; execute and the help printers call it.
    void addDefaults();
    bool isHelpCommand() const { return isHelpCommand_; }

  private:
    core::Status runFound(const Args& words);
    core::Status runWith(const Args& positionals);
    core::Error flagError(core::Error err);
    core::Status checkRequiredFlags() const;
    bool silencedErrors() const;
    bool silencedUsage() const;
    void resetFlags();

    FlagSet flags_, persistentFlags_;
    // Filled on first reading when addCommandsLater left them to `pendingChildren_`.
    mutable std::vector<std::unique_ptr<Command>> children_;
    mutable std::function<void(Command&)> pendingChildren_;
    // addDefaults reached this command; sub-commands added later get the defaults too.
    bool defaultsAdded_ = false;
    Command* parent_ = nullptr;
    std::string calledAs_;
    bool isHelpCommand_ = false;
    std::optional<core::Context> context_;
    std::istream* in_ = nullptr;
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
};

}  // namespace shelvora::cli

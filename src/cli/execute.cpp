/*
 * Runs a command line against the command tree. execute starts at the root: it adds the built-in
 * commands and help flags, resets the flags, and lets find walk down to the command meant.
 * runFound then parses the remaining words with that command's flags, and runWith checks the
 * positionals, calls the hook, checks the required flags and runs the command. The first failing
 * step ends the run, and execute prints its error and the usage unless they are silenced.
 */
#include <algorithm>
#include <optional>

#include "cli/builtin.hpp"
#include "cli/command.hpp"
#include "cli/flag_parse.hpp"
#include "cli/suggest.hpp"
#include "core/text.hpp"

namespace shelvora::cli {
namespace {

// Index of the first word in `args` that is neither a flag nor a flag's value.
std::optional<std::size_t> firstPlainWord(const Args& args, const FlagScope& scope) {
    // With {"--output", "x", "list"} and an `--output` that takes a value, "x" is skipped and the
    // result is 2. A lone "-" counts as a plain word, and nothing after "--" does.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--")
            return std::nullopt;
        if (arg.size() >= 2 && arg[0] == '-') {
            if (TakesNextArg(arg, scope))
                ++i;
            continue;
        }
        return i;
    }
    return std::nullopt;
}

bool hasVisibleChild(const Command& cmd) {
    return std::any_of(cmd.commands().begin(), cmd.commands().end(),
                       [](const auto& child) { return !child->hidden; });
}

}  // namespace

// Each round removes the matched word and leaves the flags in place, to be parsed later in the
// scope of the command found: {"-v", "remote", "add", "x"} with a bool `-v` gives `add` and {"-v",
// "x"}. The scope is fetched anew at each level because it decides which words are flag values. A
// word that matches no child is no error here; it stays in `rest` for runWith to judge.
Command::FindResult Command::find(const Args& words) {
    Command* cmd = this;
    Args rest = words;
    while (!cmd->disableFlagParsing) {
        auto word = firstPlainWord(rest, cmd->flagScope());
        if (!word)
            break;
        Command* child = cmd->findChild(rest[*word]);
        if (child == nullptr)
            break;
        child->calledAs_ = rest[*word];
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*word));
        cmd = child;
    }
    return {cmd, std::move(rest)};
}

// Each addition is made only if the name is still free, so a program's own `help` or `completion`
// wins and repeated calls add nothing twice.
void Command::addDefaults() {
    defaultsAdded_ = true;
    if (parent_ == nullptr) {
        if (hasVisibleChild(*this)) {
            if (findChild("help") == nullptr) {
                Command& help = addCommand(NewHelpCommand(name()));
                help.isHelpCommand_ = true;
            }
            if (findChild("completion") == nullptr)
                addCommand(NewCompletionCommand(name()));
        }
        if (findChild("__complete") == nullptr)
            addCommand(NewCompleteEntryCommand());
    }
    FlagScope scope = flagScope();
    if (scope.byName("help") == nullptr) {
        // A command that already uses `-h` for something else gets `--help` without a shorthand.
        char shorthand = scope.byShorthand('h') == nullptr ? 'h' : '\0';
        flags_.addBool("help", shorthand, false, "help for " + name());
    }
    // Sub-commands not built yet get theirs when they are.
    for (auto& child : children_)
        child->addDefaults();
}

Command::ExecuteResult Command::execute(const Args& words) {
    Command& top = root();
    top.addDefaults();
    top.resetFlags();
    auto [cmd, rest] = top.find(words);
    core::Status status = cmd->runFound(rest);
    if (!status) {
        if (!cmd->silencedErrors())
            cmd->err() << "Error: " << status.error().text() << "\n";
        if (!cmd->silencedUsage())
            cmd->err() << cmd->usageString() << "\n";
    }
    return {cmd, std::move(status)};
}

// The nearest handler going up the tree wins, and it is given the command that failed, not the one
// that owns the handler.
core::Error Command::flagError(core::Error err) {
    for (Command* c = this; c != nullptr; c = c->parent_) {
        if (c->flagErrorFunc)
            return c->flagErrorFunc(*this, std::move(err));
    }
    return err;
}

core::Status Command::runFound(const Args& words) {
    if (!deprecated.empty())
        err() << "Command " << core::Quote(name()) << " is deprecated, " << deprecated << "\n";
    if (disableFlagParsing)
        return runWith(words);
    FlagScope scope = flagScope();
    auto parsed = ParseFlags(words, scope);
    if (!parsed)
        return core::Fail(flagError(parsed.error()));
    const Flag* help = scope.byName("help");
    // Help comes before the checks in runWith, so `--help` works without the required flags or
    // arguments. A flag error elsewhere on the line still wins, since parsing is already over. The
    // type test lets a program define its own `help` flag of another type.
    if (help != nullptr && help->type() == FlagType::Bool && help->boolValue()) {
        printHelp(out());
        return {};
    }
    return runWith(parsed->positionals);
}

core::Status Command::runWith(const Args& positionals) {
    PositionalArgs validate = args;
    if (!validate) {
        validate = [](Command& cmd, const Args& words) -> core::Status {
            if (words.empty() || !cmd.hasAvailableSubCommands())
                return {};
            return core::Fail(UnknownCommandError(cmd, words[0]));
        };
    }
    if (!runnable()) {
        // Without words a command that cannot run just prints its help and succeeds; with words
        // they are validated first, so a mistyped sub-command is reported as an error.
        if (!positionals.empty()) {
            if (auto status = validate(*this, positionals); !status)
                return status;
        }
        printHelp(out());
        return {};
    }
    if (auto status = validate(*this, positionals); !status)
        return status;
    // Only the nearest hook runs: one set on a sub-command replaces its parent's. The required
    // flags are checked afterwards, as the hook leaves them.
    for (Command* c = this; c != nullptr; c = c->parent_) {
        if (c->persistentPreRun) {
            if (auto status = c->persistentPreRun(*this, positionals); !status)
                return status;
            break;
        }
    }
    if (auto status = checkRequiredFlags(); !status)
        return status;
    return run(*this, positionals);
}

core::Status Command::checkRequiredFlags() const {
    std::vector<std::string> missing;
    for (const Flag* flag : flagScope().flags()) {
        if (flag->required() && !flag->changed())
            missing.push_back(flag->name());
    }
    if (missing.empty())
        return {};
    std::sort(missing.begin(), missing.end());
    std::string names;
    for (const auto& name : missing)
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    return core::Fail("required flag(s) " + names + " not set");
}

}  // namespace shelvora::cli

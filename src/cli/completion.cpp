/*
 * Works out what can follow on a partly typed command line, and builds the `completion` command
 * that prints the shell scripts asking for it. A script runs the hidden `__complete` command with
 * the words typed so far. That command hands them to Complete, which finds the command, parses its
 * flags and collects candidates, and then prints one candidate per line with the directive last.
 * Parsing writes to the command tree's own flags and the flag candidates are filtered by that
 * state, so parsing has to come first.
 */
#include "cli/completion.hpp"

#include <algorithm>
#include <ostream>

#include "cli/builtin.hpp"
#include "cli/flag_parse.hpp"
#include "cli/sort.hpp"

namespace shelvora::cli {
namespace {

// Tabs and line breaks would break the one-candidate-per-line answer.
std::string oneLine(std::string_view text) {
    std::string out(text.substr(0, text.find('\n')));
    std::replace(out.begin(), out.end(), '\t', ' ');
    std::replace(out.begin(), out.end(), '\r', ' ');
    return out;
}

void addFlagCandidates(const Command& cmd, std::string_view toComplete, Completions& result) {
    std::vector<Flag*> flags = cmd.flagScope().flags();
    SortByName(flags);
    for (const Flag* flag : flags) {
        // Complete has parsed the typed words by now, so changed() marks a flag that is already on
        // the line; it is not offered again unless it is a StringArray.
        if (flag->hidden() || (flag->changed() && flag->type() != FlagType::StringArray))
            continue;
        std::string longForm = "--" + flag->name();
        // A lone "-" matches both forms, "--" only the long one and "-o" only the shorthand.
        if (longForm.starts_with(toComplete))
            result.candidates.push_back({longForm, oneLine(flag->usage())});
        if (flag->shorthand() != '\0') {
            std::string shortForm = std::string("-") + flag->shorthand();
            if (shortForm.starts_with(toComplete))
                result.candidates.push_back({shortForm, oneLine(flag->usage())});
        }
    }
    result.directive = kCompleteNoFileComp;
}

void addArgumentCandidates(const Command& cmd, std::string_view toComplete, Completions& result) {
    std::vector<const Command*> children;
    for (const auto& child : cmd.commands()) {
        if ((child->isAvailable() || child->isHelpCommand()) &&
            child->name().starts_with(toComplete))
            children.push_back(child.get());
    }
    SortByName(children);
    for (const Command* child : children)
        result.candidates.push_back({child->name(), oneLine(child->shortHelp)});
    for (const std::string& arg : cmd.validArgs) {
        // An entry may carry a description after a tab: "json\tJSON output" gives the value "json"
        // and the description "JSON output". Without a tab, substr(0, npos) keeps the whole entry.
        std::size_t tab = arg.find('\t');
        std::string value = arg.substr(0, tab);
        if (value.starts_with(toComplete)) {
            result.candidates.push_back(
                {value, tab == std::string::npos ? "" : oneLine(arg.substr(tab + 1))});
        }
    }
    // This holds even when nothing matched, so a mistyped sub-command does not bring up file
    // names. A command with neither sub-commands nor valid arguments keeps the default directive.
    if (cmd.hasAvailableSubCommands() || !cmd.validArgs.empty())
        result.directive = kCompleteNoFileComp;
}

}  // namespace

Completions Complete(Command& root, const Args& words, std::string_view toComplete) {
    Completions result;
    auto [cmd, rest] = root.find(words);
    if (cmd->disableFlagParsing)
        return result;
    FlagScope scope = cmd->flagScope();
    // find takes out the command words but leaves flags and "--" in `rest`, so a terminator is
    // still visible here. After it, a word such as "-x=" is a positional.
    const bool afterTerminator = std::find(rest.begin(), rest.end(), "--") != rest.end();
    // The cursor is on a flag's value: nothing to offer beyond file names.
    if (!afterTerminator &&
        ((!rest.empty() && TakesNextArg(rest.back(), scope)) ||
         (toComplete.starts_with("-") && toComplete.find('=') != std::string_view::npos)))
        return result;
    // The check above has to come first: with `--output` as the last word, ParseFlags would fail
    // for want of an argument and the answer would be kCompleteError instead of file names.
    auto parsed = ParseFlags(rest, scope);
    if (!parsed) {
        result.directive = kCompleteError;
        return result;
    }
    if (!parsed->terminated && toComplete.starts_with("-")) {
        addFlagCandidates(*cmd, toComplete, result);
        return result;
    }
    if (cmd->isHelpCommand()) {
        // `help` takes a command path: offer the sub-commands of what is typed so far.
        auto topic = root.find(parsed->positionals);
        // Words left over name no command, so nothing is offered. For `help remote a` the topic is
        // `remote`, and its sub-commands starting with "a" are listed.
        if (topic.args.empty())
            addArgumentCandidates(*topic.command, toComplete, result);
        result.directive = kCompleteNoFileComp;
        return result;
    }
    // Only the first positional is completed here; later ones keep the default directive, which
    // lets the shell offer file names.
    if (parsed->positionals.empty())
        addArgumentCandidates(*cmd, toComplete, result);
    return result;
}

std::unique_ptr<Command> NewCompleteEntryCommand() {
    auto entry = std::make_unique<Command>();
    entry->use = "__complete [command-line]";
    entry->aliases = {"__completeNoDesc"};
    entry->shortHelp = "Request shell completion choices for the specified command-line";
    entry->hidden = true;
    // find does not look past a command that disables flag parsing, so the words being completed
    // arrive here untouched, flags included.
    entry->disableFlagParsing = true;
    entry->run = [](Command& self, const Args& args) -> core::Status {
        Args words = args;
        std::string toComplete;
        if (!words.empty()) {
            // The last argument is the word at the cursor, empty when a new word is being started.
            // It is kept apart so that it is not parsed as a finished word.
            toComplete = words.back();
            words.pop_back();
        }
        const bool descriptions = self.calledAs() != "__completeNoDesc";
        Completions completions = Complete(self.root(), words, toComplete);
        std::ostream& out = self.out();
        for (const auto& candidate : completions.candidates) {
            out << candidate.value;
            if (descriptions && !candidate.description.empty())
                out << '\t' << candidate.description;
            out << '\n';
        }
        // The scripts read the last line as the directive, for example ":4", so it is printed even
        // without candidates. A failed completion is reported through it too, with a successful
        // status.
        out << ':' << completions.directive << '\n';
        return {};
    };
    return entry;
}

namespace {

struct ShellInfo {
    Shell shell;
    const char* name;
    const char* howTo;    // @NAME@ stands for the program's name
    const char* example;  // likewise
};

// The order here is the order in which the sub-commands are added and their examples joined.
constexpr ShellInfo shells[] = {
    {Shell::Bash, "bash",
     "To load completions in the current shell session:\n\n"
     "\tsource <(@NAME@ completion bash)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t@NAME@ completion bash > ~/.local/share/bash-completion/completions/@NAME@\n",
     "  source <(@NAME@ completion bash)"},
    {Shell::Zsh, "zsh",
     "To load completions in the current shell session:\n\n"
     "\tsource <(@NAME@ completion zsh)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t@NAME@ completion zsh > \"${fpath[1]}/_@NAME@\"\n\n"
     "Completion must be enabled in your environment (autoload -U compinit; compinit).\n",
     "  source <(@NAME@ completion zsh)"},
    {Shell::Fish, "fish",
     "To load completions in the current shell session:\n\n"
     "\t@NAME@ completion fish | source\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t@NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish\n",
     "  @NAME@ completion fish | source"},
};

std::unique_ptr<Command> newShellCommand(const ShellInfo& info, std::string_view rootName) {
    auto cmd = std::make_unique<Command>();
    cmd->use = info.name;
    cmd->shortHelp = std::string("Generate the autocompletion script for ") + info.name;
    cmd->longHelp = WithProgramName(
        std::string("Generate the autocompletion script for ") + info.name + ".\n\n" + info.howTo,
        rootName);
    cmd->example = WithProgramName(info.example, rootName);
    cmd->args = NoArgs();
    // CompletionScript drops descriptions for Bash whatever it is told, so the flag would have no
    // effect there.
    if (info.shell != Shell::Bash)
        cmd->flags().addBool("no-descriptions", '\0', false, "disable completion descriptions");
    cmd->run = [shell = info.shell](Command& self, const Args&) -> core::Status {
        self.out() << CompletionScript(shell, self.root().name(), !self.getBool("no-descriptions"));
        return {};
    };
    return cmd;
}

}  // namespace

std::unique_ptr<Command> NewCompletionCommand(std::string_view rootName) {
    auto completion = std::make_unique<Command>();
    completion->use = "completion";
    completion->shortHelp = "Generate the autocompletion script for the specified shell";
    completion->longHelp =
        "Generate the autocompletion script for " + std::string(rootName) +
        " for the specified shell.\n"
        "See each sub-command's help for details on how to use the generated script.";
    for (const ShellInfo& info : shells) {
        Command& shell = completion->addCommand(newShellCommand(info, rootName));
        completion->example += (completion->example.empty() ? "" : "\n") + shell.example;
    }
    return completion;
}

}  // namespace shelvora::cli

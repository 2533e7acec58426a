#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace shelvora::cli {

// Bits of the last line of a completion answer, telling the shell script what to do.
enum CompletionDirective : int {
    kCompleteDefault = 0,    // candidates, else the shell's file-name completion
    kCompleteError = 1,      // give up
    kCompleteNoSpace = 2,    // no space after the completed word
    kCompleteNoFileComp = 4  // never fall back to file names
};

struct CompletionCandidate {
    std::string value;
    std::string description;
};

struct Completions {
    std::vector<CompletionCandidate> candidates;
    int directive = kCompleteDefault;
};

// Candidates for `toComplete` after the words `words` (the program's arguments before the
// cursor): sub-commands, flags when the word starts with "-", and the command's valid
// arguments for its first positional.
Completions Complete(Command& root, const Args& words, std::string_view toComplete);

enum class Shell { Bash, Zsh, Fish };
// The completion script for the program named `programName`.
std::string CompletionScript(Shell shell, std::string_view programName, bool descriptions);
// `text` with every "@NAME@" replaced by the program's name.
std::string WithProgramName(std::string text, std::string_view programName);

}  // namespace shelvora::cli

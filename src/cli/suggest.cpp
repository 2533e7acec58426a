/*
 * Finds subcommands that resemble a mistyped word and builds the error that offers them. The error
 * asks the command for suggestions, which compares the word with each available child by edit
 * distance, prefix and the child's own list of alternative words. The names come out sorted, and
 * the suffix is empty when nothing matches, so the error then ends after the command path.
 */
#include "cli/suggest.hpp"

#include <algorithm>

#include "cli/command.hpp"
#include "cli/sort.hpp"
#include "core/text.hpp"

namespace shelvora::cli {
namespace {

std::u32string foldedCodePoints(std::string_view s) {
    std::string lowered = core::ToLowerAscii(s);
    std::u32string out;
    // DecodeUtf8 moves pos forward itself, so the loop has no step of its own.
    for (std::size_t pos = 0; pos < lowered.size();)
        out.push_back(core::DecodeUtf8(lowered, pos));
    return out;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
    const std::u32string s = foldedCodePoints(a);
    const std::u32string t = foldedCodePoints(b);
    // Two rows are enough, since each cell needs only its left neighbour and the row above.
    std::vector<std::size_t> previous(t.size() + 1), current(t.size() + 1);
    // Turning an empty prefix into j characters takes j insertions.
    for (std::size_t j = 0; j <= t.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= s.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= t.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (s[i - 1] == t[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The last swap moved the finished row here. If s is empty, no swap happened and the first row
    // gives the length of t. "lst" and "list" give 1.
    return previous[t.size()];
}

std::vector<std::string> Command::suggestionsFor(std::string_view typed) const {
    std::vector<const Command*> candidates;
    for (const auto& child : commands()) {
        if (child->isAvailable())
            candidates.push_back(child.get());
    }
    SortByName(candidates);
    const std::string typedLower = core::ToLowerAscii(typed);
    // A negative setting would become a huge number in the unsigned comparison; clamped to 0 it
    // accepts only names equal apart from ASCII case.
    const auto maxDistance = static_cast<std::size_t>(std::max(suggestionsMinimumDistance, 0));
    std::vector<std::string> suggestions;
    for (const Command* cmd : candidates) {
        const std::string name = cmd->name();
        // Any one test is enough. An empty typed word is a prefix of every name, so it suggests
        // all available children.
        bool close =
            EditDistance(typed, name) <= maxDistance ||
            core::ToLowerAscii(name).starts_with(typedLower) ||
            std::any_of(cmd->suggestFor.begin(), cmd->suggestFor.end(),
                        [&](const std::string& word) { return core::EqualFoldAscii(word, typed); });
        if (close)
            suggestions.push_back(name);
    }
    return suggestions;
}

std::string SuggestionSuffix(const std::vector<std::string>& suggestions) {
    if (suggestions.empty())
        return {};
    std::string suffix = "\n\nDid you mean this?";
    for (const auto& name : suggestions)
        suffix += "\n\t" + name;
    return suffix;
}

core::Error UnknownCommandError(const Command& cmd, std::string_view typed) {
    return core::Error("unknown command " + core::Quote(typed) + " for " +
                       core::Quote(cmd.commandPath()) +
                       SuggestionSuffix(cmd.suggestionsFor(typed)));
}

}  // namespace shelvora::cli

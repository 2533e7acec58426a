/*
 * Builds the text printed for --help and for the help command. The usage block is put together
 * section by section, each starting with its own blank line and left out when it has nothing to
 * show, and the help text places the long or short description in front of it. Flag tables take
 * their wording from flagValueAndUsage. The root's defaults are added before any section is built,
 * because they can change which commands and flags are listed.
 */
#include <algorithm>
#include <ostream>

#include "cli/builtin.hpp"
#include "cli/command.hpp"
#include "cli/flag_text.hpp"
#include "cli/sort.hpp"
#include "core/text.hpp"

namespace shelvora::cli {
namespace {

// Lower bound for the name column, so short command lists still line up at a fixed place.
constexpr std::size_t minNamePadding = 11;

std::string trimRight(std::string_view s) {
    std::size_t end = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

// Two columns: "  -o, --output string" and the usage, aligned three spaces after the widest
// left column; continuation lines of a usage are indented to its column.
std::string flagUsages(std::vector<const Flag*> flags) {
    // The vector was passed by value, so sorting does not disturb the caller's order.
    SortByName(flags);
    std::vector<std::pair<std::string, std::string>> rows;
    std::size_t width = 0;
    for (const Flag* flag : flags) {
        if (flag->hidden())
            continue;
        // Both forms put the long name at the same column: "  -o, --" and "      --" are eight
        // characters each.
        std::string left = flag->shorthand() != '\0'
                               ? std::string("  -") + flag->shorthand() + ", --" + flag->name()
                               : "      --" + flag->name();
        auto [valueName, usage] = flagValueAndUsage(*flag);
        if (!valueName.empty())
            left += " " + valueName;
        // Hidden flags were skipped above, so a long hidden name does not widen the column.
        width = std::max(width, left.size());
        rows.emplace_back(std::move(left), std::move(usage));
    }
    std::string out;
    // The three extra spaces match the gap added after the widest left column below. With a width
    // of 20, usages and their continuation lines start after 23 characters.
    const std::string indent(width + 3, ' ');
    for (auto& [left, usage] : rows) {
        std::string text;
        for (char c : usage) {
            text += c;
            if (c == '\n')
                text += indent;
        }
        out.append(left).append(width - left.size() + 3, ' ').append(text).append("\n");
    }
    // Drops the last line break, and yields "" when no flag is visible, which callers use to omit
    // the heading.
    return trimRight(out);
}

// "[`a` `b`]": the words in backquotes, or in double quotes when backquotes cannot hold them.
std::string topicList(const Args& words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            out += ' ';
        const std::string& w = words[i];
        bool plain = std::none_of(w.begin(), w.end(), [](char c) {
            // char may be signed, so bytes from 0x80 up could compare as negative without this
            // cast.
            auto u = static_cast<unsigned char>(c);
            return c == '`' || u < 0x20 || u == 0x7f || u >= 0x80;
        });
        out += plain ? "`" + w + "`" : core::Quote(w);
    }
    return out + "]";
}

}  // namespace

std::string Command::usageString() {
    root().addDefaults();
    std::string out = "Usage:";
    if (runnable()) {
        // A subcommand's use line lacks its ancestors, so the parent's path goes in front; the
        // root's use line stands alone.
        std::string line = parent_ != nullptr ? parent_->commandPath() + " " + use : use;
        // Added only when the author of the command has not already placed the marker elsewhere in
        // the line.
        if (line.find("[flags]") == std::string::npos)
            line += " [flags]";
        out += "\n  " + line;
    }
    const bool listsCommands = hasAvailableSubCommands();
    if (listsCommands)
        out += "\n  " + commandPath() + " [command]";
    if (!aliases.empty()) {
        out += "\n\nAliases:\n  " + name();
        for (const auto& alias : aliases)
            out += ", " + alias;
    }
    if (std::string shown = examples(); !shown.empty())
        out += "\n\nExamples:\n" + shown;
    if (listsCommands) {
        std::vector<const Command*> listed;
        for (const auto& child : commands()) {
            // The help command is listed even when isAvailable() turns it down.
            if (child->isAvailable() || child->isHelpCommand_)
                listed.push_back(child.get());
        }
        SortByName(listed);
        std::size_t padding = minNamePadding;
        for (const Command* child : listed)
            padding = std::max(padding, child->name().size());
        out += "\n\nAvailable Commands:";
        for (const Command* child : listed) {
            std::string name = child->name();
            // One space follows the padded name. With the minimum of 11, "help" gets 8 spaces, so
            // its description starts after 14 characters.
            out += "\n  " + name + std::string(padding - name.size() + 1, ' ') + child->shortHelp;
        }
    }
    std::vector<const Flag*> local, inherited;
    for (const Flag* flag : flagScope().flags()) {
        // Compares addresses and not just names, so a flag counts as local only if this command's
        // own sets hold that very object.
        bool own =
            flags_.lookup(flag->name()) == flag || persistentFlags_.lookup(flag->name()) == flag;
        (own ? local : inherited).push_back(flag);
    }
    if (std::string usages = flagUsages(local); !usages.empty())
        out += "\n\nFlags:\n" + usages;
    if (std::string usages = flagUsages(inherited); !usages.empty())
        out += "\n\nGlobal Flags:\n" + usages;
    if (listsCommands) {
        out += "\n\nUse \"" + commandPath() +
               " [command] --help\" for more information about a command.";
    }
    return out + "\n";
}

// A command that can neither run nor has children shows only its description, without a usage
// block.
std::string Command::helpString() {
    std::string text = trimRight(longHelp.empty() ? shortHelp : longHelp);
    std::string out = text.empty() ? "" : text + "\n\n";
    if (runnable() || !commands().empty())
        out += usageString();
    return out;
}

void Command::printHelp(std::ostream& os) {
    os << helpString();
}

std::unique_ptr<Command> NewHelpCommand(std::string_view rootName) {
    auto help = std::make_unique<Command>();
    help->use = "help [command]";
    help->example = "  " + std::string(rootName) + " help completion bash";
    help->shortHelp = "Help about any command";
    help->longHelp =
        "Help provides help for any command in the application.\n"
        "Simply type " +
        std::string(rootName) + " help [path to command] for full details.";
    // Looks the topic up from the root, so the words form a full command path wherever the help
    // command hangs.
    help->run = [](Command& self, const Args& topic) -> core::Status {
        Command& top = self.root();
        auto found = top.find(topic);
        // Leftover words mean the path did not match completely. The message and the root's usage
        // go to the error stream, yet the command still returns success.
        if (!found.args.empty()) {
            self.err() << "Unknown help topic " << topicList(topic) << "\n" << top.usageString();
            return {};
        }
        found.command->printHelp(self.out());
        return {};
    };
    return help;
}

}  // namespace shelvora::cli

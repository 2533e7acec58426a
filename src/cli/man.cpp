/*
 * Turns a command tree into roff manual pages, one per command, visiting parents before their
 * children. Each page is built in a fixed order of sections, and optional ones are left out when
 * empty. Text from commands and flags passes through roff() before the font and macro codes are
 * put around it, since escaping afterwards would turn those codes into visible text. Children are
 * filtered and sorted in one helper, so command lists, cross references and the set of pages
 * agree.
 */
#include "cli/man.hpp"

#include <fmt/format.h>

#include "cli/flag_text.hpp"
#include "cli/sort.hpp"
#include "core/text.hpp"

namespace shelvora::cli {
namespace {

// Text as roff reads it literally: backslashes and hyphens escaped, and a line that would
// start with a control character kept as text.
std::string roff(std::string_view text) {
    // For example, "-v" becomes "\-v", and a line ".x" becomes "\&.x", where \& is a zero-width
    // character that keeps the dot from starting a request.
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // Only a line break makes the next character a line start; the initial true covers text
        // placed at the beginning of a line.
        lineStart = c == '\n';
    }
    return out;
}

// The path "shelvora backup create" becomes "shelvora-backup-create", used for titles, file names
// and references alike.
std::string pageName(const Command& cmd) {
    std::string name = cmd.commandPath();
    for (char& c : name) {
        if (c == ' ')
            c = '-';
    }
    return name;
}

std::string reference(const Command& cmd) {
    return fmt::format("\\fB{}\\fR(1)", roff(pageName(cmd)));
}

// Text of nothing but blanks gives "", so callers need no separate check.
std::string trimmed(std::string_view text) {
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(end == std::string_view::npos ? "" : text.substr(0, end + 1));
}

// Paragraphs at blank lines; lines that start with spaces keep their layout.
std::string paragraphs(std::string_view text) {
    std::string out;
    // The <= lets the loop visit an empty last line: "a\n" gives "a" and then .PP, and empty text
    // gives a single .PP. Callers that do not want this trim first.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        // Must be tested before the leading space, or a line of only spaces would be treated as
        // laid-out text.
        if (core::TrimSpace(line).empty())
            out += ".PP\n";
        else if (line.starts_with(' '))
            out += fmt::format(".br\n{}\n", roff(line));
        else
            out += roff(line) + "\n";
        // Without a further line break, end is the text size, so start moves past it and the loop
        // ends.
        start = end + 1;
    }
    return out;
}

std::string flagEntries(std::vector<const Flag*> flags) {
    SortByName(flags);
    std::string out;
    for (const Flag* flag : flags) {
        if (flag->hidden())
            continue;
        // The same source as the --help table, so value names and default notes match there and
        // here.
        auto [valueName, usage] = flagValueAndUsage(*flag);
        out += ".TP\n";
        if (flag->shorthand() != '\0') {
            out += "\\fB\\-";
            out += flag->shorthand();
            out += "\\fR, ";
        }
        out += fmt::format("\\fB\\-\\-{}\\fR", roff(flag->name()));
        if (!valueName.empty())
            out += fmt::format(" \\fI{}\\fR", roff(valueName));
        // The line break ends the tag line that .TP expects; what follows becomes the indented
        // body.
        out += fmt::format("\n{}", paragraphs(usage));
    }
    return out;
}

// Unlike the usage text, this makes no exception for the help command: it appears only if
// isAvailable() accepts it.
std::vector<const Command*> availableChildren(const Command& cmd) {
    std::vector<const Command*> children;
    for (const auto& child : cmd.commands()) {
        if (child->isAvailable())
            children.push_back(child.get());
    }
    SortByName(children);
    return children;
}

std::string page(const Command& cmd, std::string_view source) {
    std::string name = pageName(cmd);
    std::string upper = name;
    // Changes ASCII letters only, so the bytes of multibyte characters stay intact.
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    std::string out =
        fmt::format(".TH \"{}\" \"1\" \"\" \"{}\" \"User Commands\"\n", roff(upper), roff(source));
    out += fmt::format(".SH NAME\n{} \\- {}\n", roff(name), roff(trimmed(cmd.shortHelp)));

    out += ".SH SYNOPSIS\n";
    // Ends in a space when there is a parent, so the bold path and the use line join directly; the
    // root has no prefix.
    std::string parentPath = cmd.parent() != nullptr ? cmd.parent()->commandPath() + " " : "";
    if (cmd.runnable()) {
        std::string use =
            cmd.use.find("[flags]") == std::string::npos ? cmd.use + " [flags]" : cmd.use;
        out += fmt::format("\\fB{}\\fR{}\n", roff(parentPath), roff(use));
    }
    auto children = availableChildren(cmd);
    if (!children.empty()) {
        // Without a forced break, roff would fill both synopsis forms into one line.
        if (cmd.runnable())
            out += ".br\n";
        out += fmt::format("\\fB{}\\fR [command]\n", roff(cmd.commandPath()));
    }

    out += ".SH DESCRIPTION\n" +
           paragraphs(trimmed(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp));

    if (!children.empty()) {
        out += ".SH COMMANDS\n";
        for (const Command* child : children)
            out += fmt::format(".TP\n{}\n{}\n", reference(*child), roff(trimmed(child->shortHelp)));
    }

    std::vector<const Flag*> local, inherited;
    for (const Flag* flag : cmd.flagScope().flags()) {
        // Tests for the same object, as the usage text does, to split own flags from inherited
        // ones.
        bool own = cmd.flags().lookup(flag->name()) == flag ||
                   cmd.persistentFlags().lookup(flag->name()) == flag;
        (own ? local : inherited).push_back(flag);
    }
    if (std::string entries = flagEntries(local); !entries.empty())
        out += fmt::format(".SH OPTIONS\n{}", entries);
    if (std::string entries = flagEntries(inherited); !entries.empty())
        out += fmt::format(".SH GLOBAL OPTIONS\n{}", entries);

    // .nf turns filling off so the examples keep their line breaks, and .fi must turn it back on
    // for the sections after it.
    if (std::string shown = cmd.examples(); !shown.empty())
        out += fmt::format(".SH EXAMPLES\n.nf\n{}\n.fi\n", roff(trimmed(shown)));

    std::vector<std::string> seeAlso;
    if (cmd.parent() != nullptr)
        seeAlso.push_back(reference(*cmd.parent()));
    for (const Command* child : children)
        seeAlso.push_back(reference(*child));
    if (!seeAlso.empty()) {
        out += ".SH SEE ALSO\n";
        // All but the last reference end in a comma; roff joins the lines when filling.
        for (std::size_t i = 0; i < seeAlso.size(); ++i)
            out += seeAlso[i] + (i + 1 < seeAlso.size() ? ",\n" : "\n");
    }
    return out;
}

// Children come from the available ones only, so everything below an unavailable command is left
// out too. The starting command gets its page without that check.
void collect(const Command& cmd, std::string_view source, std::vector<ManPage>& pages) {
    pages.push_back({pageName(cmd) + ".1", page(cmd, source)});
    for (const Command* child : availableChildren(cmd))
        collect(*child, source, pages);
}

}  // namespace

std::vector<ManPage> ManPages(Command& root, std::string_view source) {
    // Has to run before collect(), which reads the tree through const references and could not add
    // the defaults itself.
    root.addDefaults();
    std::vector<ManPage> pages;
    collect(root, source, pages);
    return pages;
}

}  // namespace shelvora::cli

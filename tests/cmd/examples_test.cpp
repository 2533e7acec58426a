/*
 * Checks the examples shown in command help against the real command tree. Each example line is
 * split into words roughly as a shell would, resolved to a command, and passed through that
 * command's flag parser and argument check, without running it. The walk starts at the root and
 * recurses through the children, counting the accepted lines so that an empty walk can't pass.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/flag_parse.hpp"
#include "cmd/root.hpp"
#include "core/env.hpp"

namespace shelvora::testing {
namespace {

// The words of one example line from "shelvora" on, as a shell splits them, up to the first
// pipe, redirection or closing parenthesis outside quotes.
std::vector<std::string> exampleWords(std::string_view line) {
    std::vector<std::string> words;
    // A line without the program's name yields no words, which the caller treats as a failure.
    std::size_t start = line.find("shelvora ");
    if (start == std::string_view::npos)
        return words;
    std::string word;
    // Tracked apart from the text so that an empty quoted argument still counts: '' yields one
    // empty word.
    bool inWord = false;
    char quote = '\0';
    for (char c : line.substr(start)) {
        // Inside quotes all but the matching quote is literal, so the pipe in '.[] |
        // select(.current)' doesn't end the command.
        if (quote != '\0') {
            if (c == quote)
                quote = '\0';
            else
                word += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '|' || c == '>' || c == ')') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // word.
            word.clear();
            inWord = false;
            if (c != ' ')
                break;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Adds a word that ends with the line. After a break inWord is already false, so nothing is
    // added twice.
    if (inWord)
        words.push_back(std::move(word));
    // There is a first word to erase, because the match included the space that ends it.
    words.erase(words.begin());  // the program's name
    return words;
}

// A failed ASSERT returns from the current call only, which is why this function is void and
// counts through a reference.
void checkExamples(cli::Command& root, cli::Command& cmd, int& checked) {
    const std::string path = cmd.commandPath();
    // A command that is skipped here still has its children visited below.
    if (&cmd == &root || cmd.isAvailable() || cmd.isHelpCommand()) {
        std::string examples = cmd.examples();
        EXPECT_FALSE(examples.empty()) << path << " has no examples";
        std::istringstream lines(examples);
        for (std::string line; std::getline(lines, line);) {
            SCOPED_TRACE(path + ": " + line);
            EXPECT_TRUE(line.starts_with("  ")) << "examples are indented by two spaces";
            auto words = exampleWords(line);
            ASSERT_FALSE(words.empty());
            auto found = root.find(words);
            // A group's examples are those of its commands.
            EXPECT_TRUE(found.command->commandPath().starts_with(path))
                << "runs " << found.command->commandPath();
            auto parsed = cli::ParseFlags(found.args, found.command->flagScope());
            ASSERT_TRUE(parsed) << parsed.error().text();
            // The argument check is optional; without one, any positionals are accepted.
            if (found.command->args) {
                auto fits = found.command->args(*found.command, parsed->positionals);
                EXPECT_TRUE(fits) << (fits ? "" : fits.error().text());
            }
            ++checked;
        }
    }
    for (const auto& child : cmd.commands())
        checkExamples(root, *child, checked);
}

// Every command's help shows examples, and each is a command line the tree accepts: the
// command exists, its flags are known and its arguments fit, so none goes stale unnoticed.
TEST(Examples, EveryCommandShowsExamplesThatTheTreeAccepts) {
    core::MapEnv env;
    std::istringstream in;
    std::ostringstream out, err;
    cmd::Factory factory{.io = {.in = &in, .out = &out, .err = &err},
                         .env = env,
                         .stdinIsTerminal = [] { return false; },
                         .credentialLayer = {},
                         .apiTransport = nullptr};
    auto root = cmd::NewRootCmd(factory);
    root->addDefaults();
    int checked = 0;
    checkExamples(*root, *root, checked);
    // A floor rather than an exact count, so adding examples doesn't break the test.
    EXPECT_GT(checked, 100);
}

TEST(Examples, WordsOfAnExampleLine) {
    // The "<(" lies before the program's name and is never scanned; the closing parenthesis ends
    // the last word.
    EXPECT_EQ(exampleWords("  source <(shelvora completion bash)"),
              (std::vector<std::string>{"completion", "bash"}));
    EXPECT_EQ(exampleWords("  shelvora context list --jq '.[] | select(.current)' | wc -l"),
              (std::vector<std::string>{"context", "list", "--jq", ".[] | select(.current)"}));
    EXPECT_EQ(exampleWords("  shelvora x list -q \"linked data\" > out.ndjson"),
              (std::vector<std::string>{"x", "list", "-q", "linked data"}));
}

}  // namespace
}  // namespace shelvora::testing

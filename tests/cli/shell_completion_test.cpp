/*
 * Feeds the generated completion scripts to real shells and compares what they offer. The suite
 * copies the demo program into a temporary folder; run() writes a test's shell code there and
 * starts the shell with that folder first on PATH, so `demo` means the copy. Bash and zsh are
 * driven by setting the variables their completion systems would set and calling the function,
 * fish through its own `complete -C`. Zsh and fish tests are skipped where the shell is missing,
 * while the bash test needs bash to be there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Loads the generated completion script into a real shell, next to a copy of the demo
// program on PATH, and asks the shell's completion for the given command lines.
class ShellCompletion : public ::testing::Test {
  protected:
    // The process id keeps test processes that run at the same time apart, and overwriting copes
    // with a folder left behind under the same id. CLI_DEMO_PATH has to be defined by the build.
    static void SetUpTestSuite() {
        dir = std::filesystem::temp_directory_path() / ("cli-shell-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(CLI_DEMO_PATH, dir / "demo",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    static bool installed(const std::string& shell) {
        return std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) == 0;
    }

    // Runs `body` with `shell` in the demo folder; returns what it printed.
    static std::string run(const std::string& shell, const std::string& body) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the shell reads it.
        std::ofstream(dir / "script") << body;
        // Error output is merged into the result, so a warning from the shell makes the comparison
        // fail instead of going unnoticed.
        std::string command = "cd '" + dir.string() + "' && PATH='" + dir.string() + "':$PATH " +
                              shell + " script 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        std::array<char, 256> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        // pclose waits for the shell and returns its exit status, which is how an `exit 3` in a
        // body fails the test, with the output as the message.
        EXPECT_EQ(::pclose(pipe), 0) << out;
        return out;
    }

    // The quotes keep an empty word as a word of its own: `demo` and an empty string give `'demo'
    // ''`. The words themselves must not contain a single quote.
    static std::string shellWords(const std::vector<std::string>& words) {
        std::string out;
        for (const auto& w : words)
            out += "'" + w + "' ";
        return out;
    }

    static inline std::filesystem::path dir;
};

// Candidates come without descriptions here. An empty COMPREPLY still prints one newline, because
// printf applies its format once even without arguments; hence the lone newline for zzz.
TEST_F(ShellCompletion, Bash) {
    struct Case {
        std::vector<std::string> compWords;
        std::string want;
    } cases[] = {
        {{"demo", "con"}, "context\n"},
        {{"demo", "c"}, "completion\ncontext\n"},
        {{"demo", "context", ""}, "list\nset\nuse\n"},
        {{"demo", "-o", "json", "ctx", "u"}, "use\n"},
        {{"demo", "publications", "list", "--pa"}, "--page\n"},
        {{"demo", "pubs", "aggregate", "t"}, "types\n"},
        // Bash splits "--output=json" into three words.
        {{"demo", "--output", "=", "json", "context", "l"}, "list\n"},
        {{"demo", "zzz"}, "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.compWords));
        // COMP_CWORD is the zero-based index of the last word, 2 for three words. `set -u` turns
        // any use of an unset variable in the script into an error, and the exit codes 3 and 4
        // tell a failed load from a missing registration.
        std::string got = run("bash --norc --noprofile",
                              "set -u\n"
                              "source <(demo completion bash) || exit 3\n"
                              "complete -p demo >/dev/null || exit 4\n"
                              "COMP_WORDS=(" +
                                  shellWords(c.compWords) +
                                  ")\nCOMP_CWORD=" + std::to_string(c.compWords.size() - 1) +
                                  "\n__demo_bash_complete\n"
                                  "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
        EXPECT_EQ(got, c.want);
    }
}

// The script's own logic, with zsh's completion-system functions replaced by printers.
TEST_F(ShellCompletion, Zsh) {
    if (!installed("zsh"))
        GTEST_SKIP() << "zsh is not installed";
    struct Case {
        std::vector<std::string> words;
        std::string want;
    } cases[] = {
        {{"demo", "con"}, "context:Manage contexts\n"},
        {{"demo", "context", ""},
         "list:List contexts\nset:Create or update a context\nuse:Switch the current context\n"},
        {{"demo", "-o", "json", "ctx", "u"}, "use:Switch the current context\n"},
        {{"demo", "pubs", "aggregate", ""}, "types:by publication type\nyears\nlanguages\n"},
        {{"demo", "version", ""}, "FILES\n"},
        {{"demo", "zzz"}, "rc=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        std::string got =
            run("zsh -f",
                "compdef() { :; }\n"
                "_describe() { local arr=$4; print -rl -- \"${(@P)arr}\"; }\n"
                "_files() { print FILES; }\n"
                "source <(demo completion zsh)\n"
                "words=(" +
                    shellWords(c.words) + ")\nCURRENT=${#words}\n_demo || print rc=$?\n");
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(ShellCompletion, Fish) {
    if (!installed("fish"))
        GTEST_SKIP() << "fish is not installed";
    // The whole command line is one string here, and a trailing space starts a new, empty word.
    // For `demo version scr` the match is the file `script` that run() has just written to the
    // current folder.
    struct Case {
        std::string line;
        std::string want;
    } cases[] = {
        {"demo con", "context\tManage contexts\n"},
        {"demo context ",
         "list\tList contexts\nset\tCreate or update a context\nuse\tSwitch the current "
         "context\n"},
        {"demo -o json ctx u", "use\tSwitch the current context\n"},
        {"demo pubs list --pa", "--page\tpage number\n"},
        // Nothing to offer: the shell falls back to file names.
        {"demo version scr", "script\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string got =
            run("fish --no-config", "demo completion fish | source\ncomplete -C'" + c.line + "'\n");
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace

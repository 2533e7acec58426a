/*
 * Checks how a $BROWSER list is split into commands and how OpenInBrowser starts them. The command
 * list is compared directly, without starting anything. The BrowserStart tests put small shell
 * scripts into a directory of their own and use them as browsers; each script writes its arguments
 * to a file, which the test waits for and reads back. The environment is passed in as a MapEnv, so
 * the tests leave the variables of the process alone.
 */
#include "platform/browser.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace shelvora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A URL that would do harm if any shell ever read it.
const std::string kURL =
    "http://127.0.0.1:5/authorize?a=1&b=$(touch /tmp/pwned)&c='x'\"y\"`id`;z|w%s";

TEST(BrowserCommands, SplitsTheListAndPlacesTheURL) {
    using Commands = std::vector<std::vector<std::string>>;
    const std::string u = "https://t.example/a?b=c";
    struct Case {
        std::string var;
        Commands want;
    };
    // Colons separate commands, and blank entries drop out. The URL replaces %s, or goes last
    // where there is none; %% gives a plain percent sign, and quotes keep spaces inside one
    // argument. A list without any command falls back to xdg-open.
    const Case cases[] = {
        {"", {{"xdg-open", u}}},
        {"firefox", {{"firefox", u}}},
        {"firefox --new-tab", {{"firefox", "--new-tab", u}}},
        {"chromium --app=%s --x", {{"chromium", "--app=" + u, "--x"}}},
        {"w3m:  :lynx -dump", {{"w3m", u}, {"lynx", "-dump", u}}},
        {"'/opt/My Browser/run' \"a b\"", {{"/opt/My Browser/run", "a b", u}}},
        {"echo 100%% %s", {{"echo", "100%", u}}},
        {":", {{"xdg-open", u}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::browserCommands(c.var, u), c.want) << c.var;
}

class BrowserStart : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep runs side by side out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("shelvora-browser-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A program that writes its arguments, one per line, to `out`.
    std::string recorder(const std::string& name, const fs::path& out) {
        auto path = dir_ / name;
        // The script writes to a temporary name and renames it at the end, so the output file
        // never exists half written.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                            << out.string() << ".tmp && mv " << out.string() << ".tmp "
                            << out.string() << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    static std::vector<std::string> argsWritten(const fs::path& out) {
        // The browser runs on its own, so its output may come later than the return of
        // OpenInBrowser. After 400 x 5 ms, about two seconds, the result is an empty list and the
        // comparison fails.
        for (int i = 0; i < 400 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(5ms);
        std::ifstream in(out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path dir_;
};

TEST_F(BrowserStart, PassesTheURLAsOneArgumentWithoutAShell) {
    const auto out = dir_ / "args";
    core::MapEnv env;
    env.set("BROWSER", recorder("browser", out) + " --flag");
    ASSERT_TRUE(OpenInBrowser(kURL, env));
    // The URL contains quotes, spaces in a command substitution and a %s of its own, and all of it
    // has to arrive unchanged.
    EXPECT_EQ(argsWritten(out), (std::vector<std::string>{"--flag", kURL}));
    EXPECT_FALSE(fs::exists("/tmp/pwned"));
}

TEST_F(BrowserStart, TriesTheNextCommandAndFindsProgramsInPath) {
    const auto out = dir_ / "args";
    recorder("xdg-open", out);
    core::MapEnv env;
    // Only the recorder in dir_ writes the output file, so finding it shows that the lookup passed
    // over the missing directory and went on.
    env.set("PATH", "/nonexistent:" + dir_.string());
    env.set("BROWSER", "no-such-browser-here:xdg-open %s");
    ASSERT_TRUE(OpenInBrowser("https://t.example/x", env));
    EXPECT_EQ(argsWritten(out), (std::vector<std::string>{"https://t.example/x"}));

    // Without $BROWSER the default is xdg-open, looked up the same way.
    fs::remove(out);
    env.unset("BROWSER");
    ASSERT_TRUE(OpenInBrowser("https://t.example/y", env));
    EXPECT_EQ(argsWritten(out), (std::vector<std::string>{"https://t.example/y"}));
}

TEST_F(BrowserStart, ReportsWhenNothingCouldStart) {
    core::MapEnv env;
    env.set("PATH", dir_.string());
    env.set("BROWSER", "no-such-browser-here");
    auto missing = OpenInBrowser("https://t.example/", env);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "exec: \"no-such-browser-here\": executable file not found in $PATH");

    // A file that is there but cannot be executed fails at exec, in the child.
    auto script = dir_ / "broken";
    // The script exists and is executable, but its interpreter does not exist, so exec reports "no
    // such file" for a file that is there.
    std::ofstream(script) << "#!/nonexistent/interpreter\n";
    fs::permissions(script, fs::perms::owner_all);
    env.set("BROWSER", script.string());
    auto broken = OpenInBrowser("https://t.example/", env);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), "exec " + script.string() + ": no such file or directory");
}

}  // namespace
}  // namespace shelvora::platform

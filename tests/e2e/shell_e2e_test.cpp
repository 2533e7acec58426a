/*
 * Checks the CLI's general behaviour from outside: help, version, contexts, configuration errors
 * and bash completion. Each test makes its own temporary home, runs the binary in it through the
 * shelvora helper and compares exit code and text, so no test sees another's configuration file.
 * The completion test goes one step further and loads the generated script into a real bash.
 */
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process.hpp"

namespace shelvora::testing {
namespace {

ProcessResult shelvora(const TempHome& home, const std::vector<std::string>& args,
                       std::map<std::string, std::string> extraEnv = {}) {
    auto env = home.env();
    // insert keeps a key that is already there, so extraEnv can add variables but not replace
    // PATH, HOME or XDG_CONFIG_HOME.
    env.insert(extraEnv.begin(), extraEnv.end());
    return RunProcess(ShelvoraBinary(), args, env);
}

TEST(ShellE2E, HelpUnknownCommandsAndSuggestions) {
    TempHome home;
    auto help = shelvora(home, {});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, ::testing::HasSubstr("Usage:"));

    auto bogus = shelvora(home, {"bogus"});
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_EQ(bogus.err, "shelvora: unknown command \"bogus\" for \"shelvora\"\n");

    auto lst = shelvora(home, {"context", "lst"});
    EXPECT_EQ(lst.exitCode, 2);
    EXPECT_THAT(lst.err, ::testing::HasSubstr("Did you mean this?\n\tlist"));
    EXPECT_FALSE(std::filesystem::exists(home.configFile())) << "reading never creates the file";
}

TEST(ShellE2E, ReleaseVersionAndJson) {
    TempHome home;
    auto text = shelvora(home, {"version"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // rfind from position 0 is a starts-with check; the commit that follows is free to vary.
    EXPECT_EQ(text.out.rfind("shelvora 0.2.1\ncommit: ", 0), 0u) << text.out;
    auto json = shelvora(home, {"version", "-o", "json"});
    EXPECT_THAT(json.out, ::testing::HasSubstr("\"version\": \"0.2.1\""));
}

TEST(ShellE2E, ContextFlowWritesAnOwnerOnlyFile) {
    TempHome home;
    auto set = shelvora(home, {"context", "set", "prod", "--host", "h.example"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err, "Context \"prod\" set (host h.example).\n");
    auto current = shelvora(home, {"context", "current"}, {{"SHELVORA_OUTPUT", "json"}});
    // The variable also shows in the reported value: output reads json although the set command
    // was given no output format.
    EXPECT_EQ(current.out,
              "{\n  \"name\": \"prod\",\n  \"host\": \"h.example\",\n  \"output\": \"json\"\n}\n");
    struct stat st {};
    ASSERT_EQ(::stat(home.configFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The temporary stream closes at the end of this statement, so the new text is on disk before
    // the next process starts.
    std::ofstream(home.configFile()) << "version: 2\n";
    auto tooNew = shelvora(home, {"version"});
    EXPECT_EQ(tooNew.exitCode, 1);
    EXPECT_THAT(tooNew.err,
                ::testing::HasSubstr("was written by a newer shelvora (version 2 > 1)"));
}

TEST(ShellE2E, BadConfigurationFolderGivesOneLineError) {
    TempHome home;
    std::filesystem::create_directories(home.configFile());  // a directory where the file should be
    auto r = shelvora(home, {"context", "list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("shelvora: ", 0), 0u);
}

TEST(ShellE2E, BashCompletionCompletesSubcommands) {
    TempHome home;
    auto script = shelvora(home, {"completion", "bash"});
    ASSERT_EQ(script.exitCode, 0) << script.err;
    auto scriptFile = home.path() / "completion.bash";
    std::ofstream(scriptFile) << script.out;

    auto binDir = std::filesystem::path(ShelvoraBinary()).parent_path().string();
    // Plays the part of bash after con is typed: complete -p shows the registered function, sed
    // takes its name from behind -F, and the call passes command, current word and previous word.
    // The candidates come back in COMPREPLY.
    std::string driver = "source '" + scriptFile.string() +
                         "'\n"
                         "COMP_WORDS=(shelvora con); COMP_CWORD=1; COMP_LINE='shelvora con'; "
                         "COMP_POINT=${#COMP_LINE}\n"
                         "fn=$(complete -p shelvora | sed -E 's/.*-F ([^ ]+).*/\\1/')\n"
                         "$fn shelvora con shelvora\n"
                         "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    auto env = home.env();
    env["PATH"] = binDir + ":" + env["PATH"];
    auto r = RunProcess("/bin/bash", {"-c", driver}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::HasSubstr("context")) << r.out << r.err;
}

}  // namespace
}  // namespace shelvora::testing

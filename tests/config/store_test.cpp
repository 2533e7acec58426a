#include <gtest/gtest.h>

#include "fixture.hpp"
#include "platform/os_error.hpp"

namespace shelvora::config {
namespace {

namespace fs = std::filesystem;

using StoreTest = ConfigTest;

TEST_F(StoreTest, FolderComesFromXdgOrHome) {
    EXPECT_EQ(*store().configPath(), (root_ / "xdg/shelvora/config.yaml").string());
    EXPECT_EQ(*store().NoticeMarkerPath(), (root_ / "xdg/shelvora/telemetry-notice").string());

    env_.set("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(*store().configPath(), (root_ / "home/.config/shelvora/config.yaml").string());
    env_.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(*store().configPath(), (root_ / "home/.config/shelvora/config.yaml").string());

    env_.unset("HOME");
    auto path = store().configPath();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().text(),
              "cannot locate the configuration directory: $HOME is not set and "
              "$XDG_CONFIG_HOME is not an absolute path");
    auto loaded = store().Load(nullptr);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), path.error().text());
}

TEST_F(StoreTest, NoFileGivesDefaultsAndCreatesNothing) {
    auto resolved = store().Load(nullptr);
    ASSERT_TRUE(resolved) << resolved.error().text();
    EXPECT_EQ(resolved->ContextName, "");
    EXPECT_EQ(resolved->Host, "");
    EXPECT_EQ(resolved->Output, "table");
    EXPECT_EQ(resolved->AuthMethod, "");
    auto list = store().ListContexts();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->names.empty());
    EXPECT_FALSE(fs::exists(root_ / "xdg"));
}

TEST_F(StoreTest, OldFilesAreRewrittenWithTheCurrentVersion) {
    for (std::string doc : {"version: 0\ncurrent-context: a\ncontexts:\n  a:\n    host: h\n",
                            "current-context: a\ncontexts:\n  a:\n    host: h\n",
                            "version: -3\ncurrent-context: a\ncontexts:\n  a: {host: h}\n"}) {
        writeFile(doc);
        auto resolved = store().Load(nullptr);
        ASSERT_TRUE(resolved) << resolved.error().text();
        EXPECT_EQ(resolved->Host, "h");
        EXPECT_EQ(readFile(),
                  "version: 1\ncurrent-context: a\ncontexts:\n    a:\n        host: h\n");
    }
}

TEST_F(StoreTest, NewerFilesAreRefusedUntouched) {
    const std::string doc = "version: 2\ncurrent-context: a\nfuture: stuff\n";
    writeFile(doc);
    auto resolved = store().Load(nullptr);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().text(),
              "config " + file().string() +
                  " was written by a newer shelvora (version 2 > 1); upgrade the CLI");
    EXPECT_FALSE(store().SetContext("a", "h", ""));
    EXPECT_FALSE(store().SetTelemetry(true));
    EXPECT_EQ(readFile(), doc);
}

TEST_F(StoreTest, BrokenFilesGiveOneLineErrors) {
    writeFile("contexts: [\n");
    auto loaded = store().loadFile();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(),
              "parse " + file().string() + ": line 2, column 1: end of sequence flow not found");

    fs::remove(file());
    fs::create_directories(file());
    loaded = store().loadFile();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), "read " + file().string() + ": is a directory");
    auto set = store().SetContext("a", "h", "");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().text(), loaded.error().text());
}

TEST_F(StoreTest, ReadErrorsPassThroughUnchanged) {
    core::Error denied = platform::MakeOSError("open", file().string(), EACCES);
    EXPECT_EQ(denied.text(), "open " + file().string() + ": permission denied");
    fs_.failRead = denied;
    auto loaded = store().Load(nullptr);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().sameAs(denied));
}

TEST_F(StoreTest, RealPermissionErrors) {
    writeFile("version: 1\n");
    fs::permissions(file(), fs::perms::none);
    if (std::ifstream(file()).good())
        GTEST_SKIP() << "running with privileges that ignore file permissions";
    auto loaded = store().loadFile();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), "open " + file().string() + ": permission denied");

    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec);
    auto set = store().SetContext("a", "h", "");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().text(),
              "open " + dir().string() + "/config-*.yaml.tmp: permission denied");
    EXPECT_EQ(readFile(), "version: 1\n");
}

TEST_F(StoreTest, SetContextFirstSecondAndExisting) {
    ASSERT_TRUE(store().SetContext("prod", "h1", ""));
    ASSERT_TRUE(store().SetContext("dev", "h2", "json"));
    auto list = store().ListContexts();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->current, "prod") << "the first context becomes current, later ones do not";

    ASSERT_TRUE(store().SetAuthMethod("dev", "oauth"));
    ASSERT_TRUE(store().SetContext("dev", "h3", ""));
    EXPECT_EQ(readFile(),
              "version: 1\n"
              "current-context: prod\n"
              "contexts:\n"
              "    dev:\n"
              "        host: h3\n"
              "        output: json\n"
              "        auth-method: oauth\n"
              "    prod:\n"
              "        host: h1\n");
}

TEST_F(StoreTest, NewContextNeverBecomesCurrentWhenOthersExist) {
    writeFile("version: 1\ncontexts:\n  a:\n    host: h\n");
    ASSERT_TRUE(store().SetContext("b", "h", ""));
    EXPECT_EQ(store().ListContexts()->current, "");
    // Setting the only context again does not make it current either: it is not new.
    writeFile("version: 1\ncontexts:\n  a:\n    host: h\n");
    ASSERT_TRUE(store().SetContext("a", "h2", ""));
    EXPECT_EQ(store().ListContexts()->current, "");
}

TEST_F(StoreTest, ListsInByteOrder) {
    for (const char* name : {"dev", "Prod", "_x", "äu", "10", "9"})
        ASSERT_TRUE(store().SetContext(name, "h", ""));
    auto list = store().ListContexts();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->names, (std::vector<std::string>{"10", "9", "Prod", "_x", "dev", "äu"}));
    EXPECT_EQ(list->current, "dev");
}

TEST_F(StoreTest, UseContextAndSetAuthMethod) {
    ASSERT_TRUE(store().SetContext("a", "h", ""));
    ASSERT_TRUE(store().SetContext("b c", "h", ""));

    auto missing = store().UseContext("nope x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "context \"nope x\" does not exist; run `shelvora context set nope x --host <host>`");
    auto missingAuth = store().SetAuthMethod("nope", "basic");
    ASSERT_FALSE(missingAuth);
    EXPECT_EQ(missingAuth.error().text(), "context \"nope\" does not exist");

    ASSERT_TRUE(store().UseContext("b c"));
    ASSERT_TRUE(store().SetAuthMethod("b c", "basic"));
    EXPECT_EQ(store().Load(nullptr)->AuthMethod, "basic");
    ASSERT_TRUE(store().SetAuthMethod("b c", ""));
    EXPECT_EQ(readFile(),
              "version: 1\n"
              "current-context: b c\n"
              "contexts:\n"
              "    a:\n"
              "        host: h\n"
              "    b c:\n"
              "        host: h\n");
}

TEST_F(StoreTest, TelemetryChoiceAndUnknownKeysOnRewrite) {
    writeFile(
        "version: 1\ncurrent-context: a\nextra: 1\ncontexts:\n  a:\n    host: h\n"
        "    colour: red\n");
    EXPECT_FALSE(store().loadFile()->Telemetry.has_value());
    ASSERT_TRUE(store().SetTelemetry(false));
    EXPECT_EQ(store().loadFile()->Telemetry, std::optional<bool>(false));
    EXPECT_EQ(readFile(),
              "version: 1\ncurrent-context: a\ncontexts:\n    a:\n        host: h\n"
              "telemetry: false\n");
}

TEST_F(StoreTest, WritesAreOwnerOnly) {
    ASSERT_TRUE(store().SetContext("a", "h", ""));
    EXPECT_EQ(fs::status(dir()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(root_ / "xdg").permissions(), fs::perms::owner_all)
        << "missing parents are created owner-only too";
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A file that was readable by others becomes owner-only with the next rewrite.
    fs::permissions(file(), fs::perms::all);
    ASSERT_TRUE(store().SetTelemetry(true));
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(leftoverTemps().empty());
}

TEST_F(StoreTest, AFailingWriteStepLeavesTheOldFileAndNoTemporary) {
    const std::string old =
        "version: 1\ncurrent-context: a\ncontexts:\n    a:\n        host: old\n";
    using Switch = std::optional<core::Error> testing::FaultyFileSystem::*;
    const std::vector<std::pair<const char*, Switch>> steps = {
        {"mkdir", &testing::FaultyFileSystem::failMakeDirs},
        {"create", &testing::FaultyFileSystem::failCreate},
        {"write", &testing::FaultyFileSystem::failWrite},
        {"chmod", &testing::FaultyFileSystem::failChmod},
        {"close", &testing::FaultyFileSystem::failClose},
        {"rename", &testing::FaultyFileSystem::failRename},
    };
    for (const auto& [step, failure] : steps) {
        writeFile(old);
        fs_ = testing::FaultyFileSystem{};
        core::Error injected(std::string(step) + " failed: no space left on device");
        fs_.*failure = injected;

        auto set = store().SetContext("a", "new", "json");
        ASSERT_FALSE(set) << step;
        EXPECT_TRUE(set.error().sameAs(injected)) << step << ": " << set.error().text();
        EXPECT_EQ(readFile(), old) << step;
        EXPECT_TRUE(leftoverTemps().empty()) << step;
        for (const auto& temp : fs_.tempPaths)
            EXPECT_FALSE(fs::exists(temp)) << step << ": " << temp;
    }
}

TEST_F(StoreTest, FailedMigrationIsReported) {
    writeFile("current-context: a\n");
    core::Error injected("rename failed");
    fs_.failRename = injected;
    auto loaded = store().Load(nullptr);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().sameAs(injected));
    EXPECT_EQ(readFile(), "current-context: a\n");
    EXPECT_TRUE(leftoverTemps().empty());
}

TEST_F(StoreTest, BasicCredentialsNeedBoth) {
    EXPECT_FALSE(BasicFromEnv(env_).present);
    env_.set("SHELVORA_USERNAME", "ann");
    EXPECT_FALSE(BasicFromEnv(env_).present);
    env_.set("SHELVORA_PASSWORD", "");
    EXPECT_FALSE(BasicFromEnv(env_).present);
    env_.set("SHELVORA_PASSWORD", "s3cret");
    auto creds = BasicFromEnv(env_);
    EXPECT_TRUE(creds.present);
    EXPECT_EQ(creds.user, "ann");
    EXPECT_EQ(creds.password, "s3cret");
    env_.set("SHELVORA_USERNAME", "");
    creds = BasicFromEnv(env_);
    EXPECT_FALSE(creds.present);
    EXPECT_EQ(creds.password, "");
}

}  // namespace
}  // namespace shelvora::config

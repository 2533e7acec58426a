/*
 * Tests keyringStore against a working Secret Service and against session buses that are absent or
 * silent. Tests of the first kind save, load and delete real entries, and skip themselves outside
 * the private test session. Those of the second kind change the bus address, so they run in a
 * child process and report back through its exit code. The test of unusable context names has no
 * such guard, as it expects each operation to be refused.
 */
#include "auth/keyring_store.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "auth/sources.hpp"

namespace shelvora::auth {
namespace {

using namespace std::chrono_literals;

// The real keychain is only touched inside the private session of scripts/with-test-session,
// never a developer's own keyring.
bool inPrivateKeyringSession() {
    // A bus address alone proves nothing, since an ordinary desktop session sets one too. The
    // marker must therefore be exactly "1" as well.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* marker = std::getenv("SHELVORA_IN_TEST_SESSION");
    return bus != nullptr && *bus != '\0' && marker != nullptr && std::string(marker) == "1";
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the test running. Use it before the first access to the keychain.
#define REQUIRE_PRIVATE_KEYRING()                                                                 \
    if (!inPrivateKeyringSession())                                                               \
    GTEST_SKIP() << "needs the private D-Bus session with an unlocked keyring "                   \
                    "(DBUS_SESSION_BUS_ADDRESS unset or not a test session): run it under "       \
                    "scripts/with-test-session, as the ctest test auth_keychain_private_session " \
                    "does"

// Asserts success and shows the keychain's error otherwise.
#define ASSERT_OK(expr)                                 \
    do {                                                \
        auto status_ = (expr);                          \
        ASSERT_TRUE(status_) << status_.error().text(); \
    } while (0)

// The process id keeps test runs that share a keyring apart. Within one process the base has to
// differ from test to test.
std::string uniqueContext(const char* base) {
    return std::string(base) + "-" + std::to_string(::getpid());
}

TEST(KeyringStore, RoundTripThroughTheSecretService) {
    REQUIRE_PRIVATE_KEYRING();
    keyringStore store;
    // Spaces and quotes in the name check that it reaches the keychain unchanged.
    const std::string name = uniqueContext("round trip \"ctx\"");

    // A missing entry is a successful load with found set to false; an error is kept for a
    // keychain that could not be asked.
    auto missing = store.Load(name);
    ASSERT_TRUE(missing) << missing.error().text();
    EXPECT_FALSE(missing->found);

    TokenBlob blob{.AccessToken = "at",
                   .RefreshToken = "rt",
                   .Expiry = "2030-01-02T03:04:05Z",
                   .Issuer = "https://tenant.example",
                   .ClientID = "cid"};
    ASSERT_OK(store.Save(name, blob));
    auto loaded = store.Load(name);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_TRUE(loaded->found);
    blob.V = 1;  // a record saved with version 0 is written as version 1
    EXPECT_EQ(loaded->blob, blob);

    // A save replaces the whole record; other contexts are separate entries.
    TokenBlob basic{.V = 1, .Username = "ann@example.org", .Password = "pw"};
    ASSERT_OK(store.Save(name, basic));
    // The other name begins with the first one, so a lookup or delete that matched only the
    // beginning would hit both entries and fail below.
    ASSERT_OK(store.Save(name + "-other", blob));
    EXPECT_EQ(store.Load(name)->blob, basic);
    EXPECT_EQ(store.Load(name + "-other")->blob, blob);

    ASSERT_OK(store.Delete(name));
    EXPECT_FALSE(store.Load(name)->found);
    EXPECT_TRUE(store.Delete(name)) << "deleting a missing entry succeeds";
    EXPECT_TRUE(store.Load(name + "-other")->found);
    ASSERT_OK(store.Delete(name + "-other"));
}

TEST(KeyringStore, EntryThatIsNotARecordIsADecodeError) {
    REQUIRE_PRIVATE_KEYRING();
    const std::string name = uniqueContext("garbled");
    platform::Keychain keychain;
    // Written past the store, straight into the keychain, under the service and account name where
    // the store looks for this context.
    ASSERT_OK(keychain.Write(KeychainService, name, "test entry", "{not json"));
    auto loaded = keyringStore().Load(name);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(
        loaded.error().text().starts_with("decode token blob for context \"" + name + "\": "))
        << loaded.error().text();
    // Deleting does not decode the record, so an unreadable entry can still be removed.
    ASSERT_OK(keyringStore().Delete(name));
}

TEST(KeyringStore, TokenSourceReadsWhatLoginStored) {
    REQUIRE_PRIVATE_KEYRING();
    const std::string name = uniqueContext("source");
    auto store = std::make_shared<keyringStore>();
    // An access token alone is enough for a usable record: the source turns it into a bearer
    // credential without refresh token or expiry.
    ASSERT_OK(store->Save(name, TokenBlob{.AccessToken = "stored-token"}));
    auto token = keychainSource(store, name).Token(core::Context::Background());
    ASSERT_TRUE(token) << token.error().text();
    http::Request request;
    (*token)->Apply(request);
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer stored-token");
    ASSERT_OK(store->Delete(name));
}

// The Secret Service cannot carry such names: libsecret would drop the account attribute and
// then report a missing entry, or a save as done, and a NUL would address another context.
TEST(KeyringStore, ContextNameTheKeychainCannotCarryIsAnError) {
    struct Case {
        std::string name;
        const char* text;
    };
    // The length 12 is "prod", the NUL and "staging" (4 + 1 + 7); without it the string would end
    // after "prod". The expected texts are raw strings, so \xff and \x00 stand there as four
    // visible characters each.
    const Case cases[] = {
        {"bad\xffname", R"(keychain: account name "bad\xffname" is not valid UTF-8)"},
        {std::string("prod\0staging", 12),
         R"(keychain: account name "prod\x00staging" contains a NUL character)"},
    };
    keyringStore store;
    for (const auto& c : cases) {
        auto saved = store.Save(c.name, TokenBlob{.AccessToken = "at"});
        auto loaded = store.Load(c.name);
        auto deleted = store.Delete(c.name);
        // A null pointer marks an operation that succeeded, which the first assertion rejects.
        // Save, Load and Delete must give the same text, so the name is checked alike on each
        // path.
        for (const auto* err :
             {saved ? nullptr : &saved.error(), loaded ? nullptr : &loaded.error(),
              deleted ? nullptr : &deleted.error()}) {
            ASSERT_NE(err, nullptr) << "succeeded for " << c.text;
            EXPECT_EQ(err->text(), c.text);
        }
    }
}

// Each check below points the process at a broken bus, so it runs in a fresh process: the
// session bus connection is process-wide.
void expectInFreshProcess(const std::function<std::string()>& check) {
    // The "threadsafe" style runs the test binary anew for the child instead of only forking, so
    // no bus connection opened by an earlier test is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check returns an empty string for success. Otherwise its text goes to stderr, where the
    // death test picks it up for its failure message, and the exit code becomes 1. Changes to the
    // environment stay in the child.
    EXPECT_EXIT(
        {
            std::string failure = check();
            std::cerr << failure;
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KeyringStore, MissingSecretServiceSaysWhatToDo) {
    expectInFreshProcess([] {
        // Nothing creates this directory or the socket in it, so connecting fails at once and the
        // 5-second limit plays no part.
        auto dir = std::filesystem::temp_directory_path() / "shelvora-no-bus";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "missing").string()).c_str(),
                 1);
        auto loaded = keyringStore(5s).Load("prod");
        if (loaded)
            return std::string("load succeeded without a bus");
        const auto* kind = core::As<platform::KeychainError>(loaded.error());
        if (kind == nullptr || kind->kind != platform::KeychainError::Kind::Unavailable)
            return "not an unavailable keychain: " + loaded.error().text();
        const std::string& text = loaded.error().text();
        if (!text.starts_with("keychain: no Secret Service available: ") ||
            text.find("set SHELVORA_TOKEN") == std::string::npos)
            return "unhelpful text: " + text;
        return std::string();
    });
}

TEST(KeyringStore, SilentBusTimesOutInsteadOfBlocking) {
    expectInFreshProcess([] {
        // A socket that accepts connections and never says a word.
        auto path = std::filesystem::temp_directory_path() /
                    ("shelvora-silent-bus-" + std::to_string(::getpid()));
        // Listening is enough for a client to connect, because the kernel queues the connection
        // even though accept is never called. The client then waits for a reply that does not
        // come, until the 300 ms given to the store run out.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 8) != 0)
            return std::string("cannot listen on ") + path.string();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(), 1);
        auto saved = keyringStore(300ms).Save("prod", TokenBlob{.AccessToken = "x"});
        // Removed before the results are looked at, so that the early returns below leave no
        // socket file behind.
        std::filesystem::remove(path);
        if (saved)
            return std::string("save succeeded on a silent bus");
        const auto* kind = core::As<platform::KeychainError>(saved.error());
        if (kind == nullptr || kind->kind != platform::KeychainError::Kind::TimedOut)
            return "not a timeout: " + saved.error().text();
        if (saved.error().text().find("set SHELVORA_TOKEN") == std::string::npos)
            return "unhelpful text: " + saved.error().text();
        return std::string();
    });
}

}  // namespace
}  // namespace shelvora::auth

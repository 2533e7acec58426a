/*
 * Tests how a token source is chosen and how each kind yields credentials. Settings and
 * environment decide between fixed credentials and sources that read the token store; the latter
 * load a record by context name on each call and turn it into a credential or an error. The second
 * half drives the OAuth source's refresh with a scripted refresher and a fixed clock, following
 * the cycle of load, exchange and write back, with its single retry.
 */
#include "auth/sources.hpp"

#include <gtest/gtest.h>

#include "auth/errors.hpp"
#include "support/memory_token_store.hpp"

namespace shelvora::auth {
namespace {

using namespace std::chrono_literals;
using testsupport::MemoryTokenStore;

std::string authorizationOf(const CredentialPtr& cred) {
    if (cred == nullptr)
        return "<none>";
    http::Request request;
    cred->Apply(request);
    return request.headers.get("Authorization");
}

TEST(EnvCredential, BasicWinsOverTokenAndNeedsBothHalves) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        const char* authorization;
    };
    // "dTpw" is base64 for "u:p". An empty variable counts as unset: with an empty password the
    // third case falls back to the token. The token is not trimmed, so " t " gives two spaces
    // after "Bearer".
    const Case cases[] = {
        {{{"SHELVORA_USERNAME", "u"}, {"SHELVORA_PASSWORD", "p"}, {"SHELVORA_TOKEN", "t"}},
         "Basic dTpw"},
        {{{"SHELVORA_USERNAME", "u"}, {"SHELVORA_TOKEN", "t"}}, "Bearer t"},
        {{{"SHELVORA_USERNAME", "u"}, {"SHELVORA_PASSWORD", ""}, {"SHELVORA_TOKEN", " t "}},
         "Bearer  t "},
        {{{"SHELVORA_PASSWORD", "p"}}, "<none>"},
        {{{"SHELVORA_TOKEN", ""}}, "<none>"},
        {{}, "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(authorizationOf(envCredential(core::MapEnv(c.vars))), c.authorization);
}

struct SourcesTest : ::testing::Test {
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    core::MapEnv env;
    core::Context ctx = core::Context::Background();

    // Uses the store and env as they are at the time of the call, so a test must change env before
    // it asks for a source.
    std::shared_ptr<TokenSource> sourceFor(std::string ctxName, std::string method) {
        return SourceFor(config::Resolved{.ContextName = std::move(ctxName),
                                          .Output = "table",
                                          .AuthMethod = std::move(method)},
                         store, env);
    }
};

TEST_F(SourcesTest, SourceForPicksBySettingsAndEnvironment) {
    EXPECT_NE(dynamic_cast<basicKeychainSource*>(sourceFor("prod", "basic").get()), nullptr);
    EXPECT_NE(dynamic_cast<oauthSource*>(sourceFor("prod", "oauth").get()), nullptr);
    // The method must match exactly, including case. Anything other than "basic" or "oauth" gets
    // the plain keychain source.
    for (const char* method : {"", "OAuth", "Basic", "token"})
        EXPECT_NE(dynamic_cast<keychainSource*>(sourceFor("prod", method).get()), nullptr)
            << method;

    // Without a context name there is no record to look up, so even "oauth" ends in a fixed
    // source, here one with no credential.
    auto anonymous = sourceFor("", "oauth");
    ASSERT_NE(dynamic_cast<staticSource*>(anonymous.get()), nullptr);
    EXPECT_EQ(authorizationOf(*anonymous->Token(ctx)), "<none>");

    // From here on the environment token wins over both the context and the configured method.
    env.set("SHELVORA_TOKEN", "from-env");
    for (const char* name : {"", "prod"}) {
        auto source = sourceFor(name, "oauth");
        ASSERT_NE(dynamic_cast<staticSource*>(source.get()), nullptr);
        EXPECT_EQ(authorizationOf(*source->Token(ctx)), "Bearer from-env");
        EXPECT_TRUE(core::Is(source->Refresh(ctx).error(), ErrCannotRefresh()));
    }
    EXPECT_EQ(store->loads(), 0) << "environment credentials never touch the keychain";
}

TEST_F(SourcesTest, KeychainSourcesReadTheStoreOnEveryCall) {
    // One record can hold both kinds of login; the source's method decides which fields are used.
    // The password is empty on purpose: "YW5uOg==" is base64 for "ann:", so a stored empty
    // password is accepted, unlike an empty one in the environment.
    store->put("prod", TokenBlob{.V = 1, .AccessToken = "at1", .Username = "ann", .Password = ""});
    auto bearer = sourceFor("prod", "");
    auto basic = sourceFor("prod", "basic");
    EXPECT_EQ(authorizationOf(*bearer->Token(ctx)), "Bearer at1");
    EXPECT_EQ(authorizationOf(*basic->Token(ctx)), "Basic YW5uOg==");

    // The sources made above are kept and only the record changes, so a cached credential would
    // fail here. "Ym9iOnB3" is base64 for "bob:pw".
    store->put("prod",
               TokenBlob{.V = 1, .AccessToken = "at2", .Username = "bob", .Password = "pw"});
    EXPECT_EQ(authorizationOf(*bearer->Token(ctx)), "Bearer at2");
    EXPECT_EQ(authorizationOf(*basic->Token(ctx)), "Basic Ym9iOnB3");

    for (const auto& source : {bearer, basic})
        EXPECT_TRUE(core::Is(source->Refresh(ctx).error(), ErrCannotRefresh()));
}

TEST_F(SourcesTest, MissingRecordOrTokenMeansNotLoggedIn) {
    // The context name used below contains a quote, which the message must escape.
    struct Case {
        const char* method;
        std::optional<TokenBlob> stored;
        const char* text;
    };
    // What counts as missing depends on the method. Bearer and OAuth sources need an access token,
    // so a refresh token alone is not enough; the basic source needs a username, and its hint
    // names the --basic login.
    const Case cases[] = {
        {"", std::nullopt,
         "not logged in for context \"pr\\\"od\"; run `shelvora login`: auth: not logged in"},
        {"oauth", TokenBlob{.V = 1, .RefreshToken = "rt"},
         "not logged in for context \"pr\\\"od\"; run `shelvora login`: auth: not logged in"},
        {"", TokenBlob{.V = 1, .Username = "ann"},
         "not logged in for context \"pr\\\"od\"; run `shelvora login`: auth: not logged in"},
        {"basic", TokenBlob{.V = 1, .AccessToken = "at", .Password = "pw"},
         "not logged in for context \"pr\\\"od\"; run `shelvora login --basic`: auth: not logged "
         "in"},
    };
    for (const auto& c : cases) {
        // A new store for each case, so that no record from an earlier one is found.
        store = std::make_shared<MemoryTokenStore>();
        if (c.stored)
            store->put("pr\"od", *c.stored);
        auto token = sourceFor("pr\"od", c.method)->Token(ctx);
        ASSERT_FALSE(token) << c.method;
        EXPECT_EQ(token.error().text(), c.text);
        // The advice is wrapped around the original error, so callers can still test for it.
        EXPECT_TRUE(core::Is(token.error(), ErrNotLoggedIn()));
    }
}

TEST_F(SourcesTest, KeychainErrorsAreReturnedUnchanged) {
    // Kept in a variable because the check below asks for this same error, not just equal text. A
    // failing keychain must not be reported as "not logged in".
    core::Error broken("keychain: no Secret Service available: bus gone");
    store->loadError = broken;
    for (const char* method : {"", "basic", "oauth"}) {
        auto token = sourceFor("prod", method)->Token(ctx);
        ASSERT_FALSE(token);
        EXPECT_TRUE(token.error().sameAs(broken)) << method;
    }
}

TEST_F(SourcesTest, OAuthTokenCarriesTheStoredExpiry) {
    store->put("prod", TokenBlob{.V = 1, .AccessToken = "at", .Expiry = "2030-01-02T03:04:05Z"});
    auto cred = *sourceFor("prod", "oauth")->Token(ctx);
    const auto* expiring = dynamic_cast<const ExpiringCredential*>(cred.get());
    ASSERT_NE(expiring, nullptr);
    EXPECT_EQ(core::FormatRFC3339(expiring->Expiry()), "2030-01-02T03:04:05Z");
    EXPECT_EQ(authorizationOf(cred), "Bearer at");

    // Empty, not a date, a space where the "T" belongs, and a date that is well formed but still
    // counts as unusable. Each gives the epoch and no error, so the token is still handed out but
    // looks expired.
    for (const char* bad : {"", "soon", "2030-01-02 03:04:05", "9999-12-31T23:59:59Z"}) {
        store->put("prod", TokenBlob{.V = 1, .AccessToken = "at", .Expiry = bad});
        auto unusable = *sourceFor("prod", "oauth")->Token(ctx);
        EXPECT_EQ(dynamic_cast<const ExpiringCredential*>(unusable.get())->Expiry(),
                  core::SystemTime{})
            << "an unusable expiry counts as long expired: " << bad;
    }
}

// The OAuth half of a refresh, scripted per attempt.
struct ScriptedRefresher final : TokenRefresher {
    // The attempt number starts at 1, so a script can answer the first and second call
    // differently.
    std::function<core::Result<RefreshedTokens>(const TokenBlob&, int attempt)> exchange;
    // Mutable because Exchange is const but has to record its calls.
    mutable std::vector<TokenBlob> seen;

    core::Result<RefreshedTokens> Exchange(const core::Context&,
                                           const TokenBlob& stored) const override {
        // Recorded before the script runs, since the attempt number is the size of this list.
        // Clearing the list starts the count again.
        seen.push_back(stored);
        return exchange(stored, static_cast<int>(seen.size()));
    }
    bool IsInvalidGrant(const core::Error& err) const override {
        // Also finds the error inside a wrapped one, which the retry test relies on.
        return core::Is(err, invalidGrant());
    }
    static const core::Error& invalidGrant() {
        // A single object for the whole run, so tests can check that this very error comes back.
        static const core::Error e("oauth: invalid_grant");
        return e;
    }
};

struct OAuthRefreshTest : ::testing::Test {
    // A fixed time in January 2027, so expiries can be compared exactly.
    const core::SystemTime now = core::SystemTime{} + 1'800'000'000s;
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<ScriptedRefresher> refresher = std::make_shared<ScriptedRefresher>();
    // Must stay below store and refresher, which its initializer uses. The clock reads now through
    // the fixture.
    oauthSource source{store, "prod", refresher, [this] { return now; }};
    const TokenBlob stored{.V = 1,
                           .AccessToken = "at0",
                           .RefreshToken = "rt0",
                           .Expiry = "2020-01-01T00:00:00Z",
                           .Issuer = "https://tenant.example",
                           .ClientID = "cid"};

    void SetUp() override { store->put("prod", stored); }
};

TEST_F(OAuthRefreshTest, RotatesTokensAndWritesThemBackAtOnce) {
    refresher->exchange = [](const TokenBlob&, int) {
        return RefreshedTokens{.AccessToken = "at1", .RefreshToken = "rt1", .ExpiresIn = 3600};
    };
    auto cred = source.Refresh(core::Context::Background());
    ASSERT_TRUE(cred) << cred.error().text();
    EXPECT_EQ(authorizationOf(*cred), "Bearer at1");
    EXPECT_EQ(dynamic_cast<const ExpiringCredential*>(cred->get())->Expiry(), now + 1h);
    ASSERT_EQ(refresher->seen.size(), 1u);
    EXPECT_EQ(refresher->seen[0], stored);

    // Starts from a copy of the old record, so the comparison also proves that version, issuer and
    // client id survive the write.
    TokenBlob want = stored;
    want.AccessToken = "at1";
    want.RefreshToken = "rt1";
    want.Expiry = core::FormatRFC3339(now + 1h);
    EXPECT_EQ(store->get("prod"), want);
}

TEST_F(OAuthRefreshTest, KeepsTheStoredRefreshTokenWhenNoneIsReturned) {
    refresher->exchange = [](const TokenBlob&, int) {
        // Neither a refresh token nor a lifetime is given.
        return RefreshedTokens{.AccessToken = "at1"};
    };
    auto cred = source.Refresh(core::Context::Background());
    ASSERT_TRUE(cred);
    EXPECT_EQ(dynamic_cast<const ExpiringCredential*>(cred->get())->Expiry(), now)
        << "no expires_in: expires now";
    auto saved = store->get("prod");
    ASSERT_TRUE(saved);
    // Writing the empty value back would lose the login, as a record without a refresh token
    // cannot be refreshed.
    EXPECT_EQ(saved->RefreshToken, "rt0");
    EXPECT_EQ(saved->Issuer, "https://tenant.example");
    EXPECT_EQ(saved->ClientID, "cid");
}

TEST_F(OAuthRefreshTest, InvalidGrantIsRetriedOnceWithTheRecordReadAgain) {
    // Another process rotates the refresh token while our first attempt uses the old one.
    refresher->exchange = [&](const TokenBlob& blob, int attempt) -> core::Result<RefreshedTokens> {
        // The store changes while the first attempt is running, after its record was loaded. Only
        // a second load can pass "rt-other" to attempt 2.
        if (attempt == 1) {
            TokenBlob rotated = stored;
            rotated.RefreshToken = "rt-other";
            store->put("prod", rotated);
            // Wrapped, so the retry cannot depend on the bare error.
            return core::Fail(core::Wrap("exchange", ScriptedRefresher::invalidGrant()));
        }
        // Builds the access token from the refresh token it was given, so "at-rt-other" shows
        // which record the second attempt used.
        return RefreshedTokens{.AccessToken = "at-" + blob.RefreshToken, .ExpiresIn = 60};
    };
    auto cred = source.Refresh(core::Context::Background());
    ASSERT_TRUE(cred);
    EXPECT_EQ(authorizationOf(*cred), "Bearer at-rt-other");
    auto saved = store->get("prod");
    ASSERT_TRUE(saved);
    // The second answer has no refresh token, so the one from the second load must be kept, not
    // "rt0" from the first.
    EXPECT_EQ(saved->RefreshToken, "rt-other");
}

TEST_F(OAuthRefreshTest, NeverMoreThanTwoAttempts) {
    refresher->exchange = [](const TokenBlob&, int) -> core::Result<RefreshedTokens> {
        return core::Fail(ScriptedRefresher::invalidGrant());
    };
    auto cred = source.Refresh(core::Context::Background());
    ASSERT_FALSE(cred);
    // The second refusal is returned as it is, without wrapping.
    EXPECT_TRUE(cred.error().sameAs(ScriptedRefresher::invalidGrant()));
    EXPECT_EQ(refresher->seen.size(), 2u);

    // Sets the count back to zero for the second half.
    refresher->seen.clear();
    refresher->exchange = [](const TokenBlob&, int) -> core::Result<RefreshedTokens> {
        return core::Fail("oauth: token endpoint status 500: ");
    };
    cred = source.Refresh(core::Context::Background());
    ASSERT_FALSE(cred);
    EXPECT_EQ(cred.error().text(), "oauth: token endpoint status 500: ");
    EXPECT_EQ(refresher->seen.size(), 1u) << "only invalid_grant earns a second attempt";
}

TEST_F(OAuthRefreshTest, NoRefreshTokenOrNoRefresherCannotRefresh) {
    // This script would succeed, so the failure below can only come from a check made before the
    // exchange.
    refresher->exchange = [](const TokenBlob&, int) { return RefreshedTokens{.AccessToken = "x"}; };
    TokenBlob noRefresh = stored;
    noRefresh.RefreshToken.clear();
    store->put("prod", noRefresh);
    EXPECT_TRUE(core::Is(source.Refresh(core::Context::Background()).error(), ErrCannotRefresh()));
    EXPECT_TRUE(refresher->seen.empty());

    store->put("prod", stored);
    // A null refresher is allowed and means that this source cannot refresh.
    oauthSource withoutRefresher(store, "prod", nullptr);
    EXPECT_TRUE(core::Is(withoutRefresher.Refresh(core::Context::Background()).error(),
                         ErrCannotRefresh()));
}

TEST_F(OAuthRefreshTest, UnstorableRotationIsReported) {
    refresher->exchange = [](const TokenBlob&, int) { return RefreshedTokens{.AccessToken = "x"}; };
    // Only saving fails: loading and the exchange both work, so the error arises after the new
    // token has been received. The caller gets the error and not that token.
    store->saveError = core::Error("keychain: locked");
    auto cred = source.Refresh(core::Context::Background());
    ASSERT_FALSE(cred);
    EXPECT_EQ(cred.error().text(),
              "auth: store rotated token: keychain: locked (re-login required)");
    // The store's own error stays reachable as the cause.
    ASSERT_NE(cred.error().cause(), nullptr);
    EXPECT_TRUE(cred.error().cause()->sameAs(*store->saveError));
}

}  // namespace
}  // namespace shelvora::auth

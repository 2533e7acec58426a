/*
 * Follows an API call from host name to result: hosts become base URLs, a client is built on one,
 * and its endpoint methods send requests that a stub transport answers and records. The tests read
 * the recorded requests to check URLs, headers and bodies, and the returned results to check
 * records and typed errors. Test and client share the stub through a shared pointer, so it can be
 * inspected after the call. Replies have to be registered before the client sends anything.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "apierr/apierr.hpp"
#include "client/fixtures.hpp"
#include "client/hosts.hpp"
#include "core/text.hpp"

namespace shelvora::client {
namespace {

using testsupport::StubTransport;

TEST(BaseURL, HostsBecomeAPIBaseURLs) {
    struct Case {
        std::string host;
        std::string want;  // "" when refused
    };
    const Case cases[] = {
        {"acme.shelvora.app", "https://acme.shelvora.app/api/v3"},
        {"acme.shelvora.app/some/path", "https://acme.shelvora.app/api/v3"},
        {"acme.shelvora.app:8443", "https://acme.shelvora.app:8443/api/v3"},
        {"https://acme.shelvora.app", "https://acme.shelvora.app"},
        {"http://127.0.0.1:8080/api/v3", "http://127.0.0.1:8080/api/v3"},
        {"HTTPS://acme.shelvora.app/api/v3", "https://acme.shelvora.app/api/v3"},
        {"ftp://acme.shelvora.app", ""},
        {"https://user:pw@acme.shelvora.app", ""},
        {"user@acme.shelvora.app", ""},
        {"https://", ""},
        {"", ""},
        {"acme shelvora", ""},
        {"acme.shelvora.app:port", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto got = baseURL(c.host);
        if (c.want.empty()) {
            ASSERT_FALSE(got) << *got;
            // Type and text are checked separately, because callers can tell errors apart by type.
            // Quote renders the host just as the message does, which also covers the empty host.
            EXPECT_NE(core::As<apierr::UsageError>(got.error()), nullptr);
            EXPECT_EQ(got.error().text(), "invalid host " + core::Quote(c.host) +
                                              ": want an http(s) host like "
                                              "mylibrary.shelvora.app (no credentials)");
        } else {
            ASSERT_TRUE(got) << got.error().text();
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(BaseURL, WebBaseAndSchemeless) {
    EXPECT_EQ(webBase("acme.shelvora.app"), "https://acme.shelvora.app");
    // When there is no web base to give, the answer is an empty string and not an error: here for
    // an http URL on a loopback address and for an empty host.
    EXPECT_EQ(webBase("http://127.0.0.1:8080/api/v3"), "");
    EXPECT_EQ(webBase(""), "");
    EXPECT_EQ(schemeless("https://acme.shelvora.app/publications/1"),
              "acme.shelvora.app/publications/1");
    // Text without a scheme comes back unchanged.
    EXPECT_EQ(schemeless("acme.shelvora.app"), "acme.shelvora.app");
}

TEST(ClientFor, NeedsAHost) {
    // A missing host and a present but empty one must end in the same error, so both forms of the
    // optional are tried.
    for (auto host : {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
        auto got = clientFor(host, {});
        ASSERT_FALSE(got);
        EXPECT_NE(core::As<apierr::UsageError>(got.error()), nullptr);
        EXPECT_EQ(got.error().text(),
                  "no current context or host; run 'shelvora context set <name> --host <host>'");
    }
}

// Runs the same call with and without retries. With them, the 503 is followed by the queued 200
// and the call succeeds; with kNoRetries the 503 is final and the call fails. Hence has_value()
// must equal !noRetry.
TEST(ClientFor, ResolvedHostGetsUserAgentAndRetryChoice) {
    for (bool noRetry : {false, true}) {
        auto stub = std::make_shared<StubTransport>();
        // The returned reference allows a second reply to be queued on the same route; replies are
        // handed out in the order they were added.
        auto& s = stub->on("GET", "/api/v3/users/me").reply(503);
        if (!noRetry)
            s.reply(200, "{}");
        Options options;
        options.UserAgent = UserAgent("1.2.3");
        options.Platform = stub;
        if (noRetry)
            options.MaxRetries = kNoRetries;
        // The one backoff is real: at most 500 ms.
        auto client = clientForResolved("acme.shelvora.app", std::move(options));
        ASSERT_TRUE(client);
        auto got = client->GetCurrentUser(core::Context::Background());
        EXPECT_EQ(got.has_value(), !noRetry);
        auto seen = stub->requests();
        // The first attempt is recorded in both runs, even when the call fails, so front() is
        // valid here.
        EXPECT_EQ(seen.front().url, "https://acme.shelvora.app/api/v3/users/me");
        EXPECT_EQ(seen.front().headers.get("User-Agent"), "shelvora/1.2.3");
    }
}

// An identifier has to stay a single path segment whatever it contains. Slash, question mark and
// hash would otherwise end the segment or the path, and bare "." or ".." would be removed as dot
// segments, pointing the request at a parent path. A percent sign is escaped too: "a%2Fb" becomes
// "a%252Fb", so it stays distinct from "a/b". Non-ASCII text is escaped by UTF-8 byte, giving
// %C3%BC for "ü".
TEST(Client, IdentifiersTravelAsOneEscapedSegment) {
    struct Case {
        std::string id;
        std::string wantPath;
    };
    const Case cases[] = {
        {"42", "/api/v3/publications/42"},
        {"a/b", "/api/v3/publications/a%2Fb"},
        {"x?y=1#z", "/api/v3/publications/x%3Fy=1%23z"},
        {"two words", "/api/v3/publications/two%20words"},
        {"a;b,c", "/api/v3/publications/a%3Bb%2Cc"},
        {"..", "/api/v3/publications/%2E%2E"},
        {".", "/api/v3/publications/%2E"},
        {"ünï", "/api/v3/publications/%C3%BCn%C3%AF"},
        {"a%2Fb", "/api/v3/publications/a%252Fb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto stub = std::make_shared<StubTransport>();
        // The route is registered under the escaped path, so a successful call shows that the
        // client sent this form.
        stub->on("GET", c.wantPath).reply(200, "{}");
        test::FakeTime time;
        auto client = test::StubClient(stub, time);
        EXPECT_TRUE(client.GetPublication(core::Context::Background(), c.id));
    }
}

// One row per endpoint call: method, target below /api/v3, the call itself, and whether it carries
// an idempotency key and a body. In this table POST and PATCH are keyed while GET and DELETE are
// not. Key and body are separate columns because adding a publication to a collection is a keyed
// POST without a body. A new endpoint method needs a row here to be covered.
TEST(Client, EveryEndpointUsesItsMethodAndPath) {
    using C = core::Context;
    // The lambdas below capture this context by reference, which holds because they run before the
    // test returns.
    const auto ctx = C::Background();
    struct Case {
        std::string method;
        std::string target;
        std::function<bool(const Client&)> call;
        bool keyed;
        bool body;
    };
    // Reduces whatever result type an endpoint returns to a bool, so that all rows fit one
    // std::function signature.
    auto ok = [](const auto& r) { return r.has_value(); };
    const std::vector<Case> cases = {
        {"GET", "/publications/p", [&](const Client& c) { return ok(c.GetPublication(ctx, "p")); },
         false, false},
        {"POST", "/publications",
         [&](const Client& c) { return ok(c.CreatePublication(ctx, "{}")); }, true, true},
        {"PATCH", "/publications/p",
         [&](const Client& c) { return ok(c.UpdatePublication(ctx, "p", "{}")); }, true, true},
        {"DELETE", "/publications/p",
         [&](const Client& c) { return ok(c.DeletePublication(ctx, "p")); }, false, false},
        {"DELETE", "/publications/p/authors/a",
         [&](const Client& c) { return ok(c.RemoveAuthorFromPublication(ctx, "p", "a")); }, false,
         false},
        {"DELETE", "/publications/p/editors/e",
         [&](const Client& c) { return ok(c.RemoveEditorFromPublication(ctx, "p", "e")); }, false,
         false},
        {"DELETE", "/publications/p/categories/c",
         [&](const Client& c) { return ok(c.RemoveCategoryFromPublication(ctx, "p", "c")); }, false,
         false},
        {"DELETE", "/publications/p/identifiers/i",
         [&](const Client& c) { return ok(c.RemoveIdentifierFromPublication(ctx, "p", "i")); },
         false, false},
        {"DELETE", "/publications/p/identifiers?value=978+3",
         [&](const Client& c) {
             // An empty type is left out of the query instead of being sent as "type=". The space
             // in the value is written as a plus sign, so "978 3" becomes "value=978+3".
             return ok(c.RemoveIdentifierFromPublicationByKey(ctx, "p", "", "978 3"));
         },
         false, false},
        {"DELETE", "/publications/p/identifiers?type=isbn&value=978",
         [&](const Client& c) {
             return ok(c.RemoveIdentifierFromPublicationByKey(ctx, "p", "isbn", "978"));
         },
         false, false},
        {"GET", "/assets/a", [&](const Client& c) { return ok(c.GetAsset(ctx, "a")); }, false,
         false},
        {"POST", "/assets", [&](const Client& c) { return ok(c.CreateAsset(ctx, "{}")); }, true,
         true},
        {"PATCH", "/assets/a", [&](const Client& c) { return ok(c.UpdateAsset(ctx, "a", "{}")); },
         true, true},
        {"DELETE", "/assets/a", [&](const Client& c) { return ok(c.DeleteAsset(ctx, "a")); }, false,
         false},
        {"GET", "/authorities/a", [&](const Client& c) { return ok(c.GetAuthority(ctx, "a")); },
         false, false},
        {"POST", "/authorities", [&](const Client& c) { return ok(c.CreateAuthority(ctx, "{}")); },
         true, true},
        {"PATCH", "/authorities/a",
         [&](const Client& c) { return ok(c.UpdateAuthority(ctx, "a", "{}")); }, true, true},
        {"PATCH", "/authorities/a/merge",
         [&](const Client& c) { return ok(c.MergeAuthority(ctx, "a", "{}")); }, true, true},
        {"GET", "/collections/c", [&](const Client& c) { return ok(c.GetCollection(ctx, "c")); },
         false, false},
        {"POST", "/collections", [&](const Client& c) { return ok(c.CreateCollection(ctx, "{}")); },
         true, true},
        {"PATCH", "/collections/c",
         [&](const Client& c) { return ok(c.UpdateCollection(ctx, "c", "{}")); }, true, true},
        {"DELETE", "/collections/c",
         [&](const Client& c) { return ok(c.DeleteCollection(ctx, "c")); }, false, false},
        {"POST", "/collections/c/publications/p",
         [&](const Client& c) { return ok(c.AddPublicationToCollection(ctx, "c", "p")); }, true,
         false},
        {"DELETE", "/collections/c/publications/p",
         [&](const Client& c) { return ok(c.RemovePublicationFromCollection(ctx, "c", "p")); },
         false, false},
        {"GET", "/hard_copies/h", [&](const Client& c) { return ok(c.GetHardCopy(ctx, "h")); },
         false, false},
        {"POST", "/hard_copies", [&](const Client& c) { return ok(c.CreateHardCopy(ctx, "{}")); },
         true, true},
        {"PATCH", "/hard_copies/h",
         [&](const Client& c) { return ok(c.UpdateHardCopy(ctx, "h", "{}")); }, true, true},
        {"DELETE", "/hard_copies/h",
         [&](const Client& c) { return ok(c.DeleteHardCopy(ctx, "h")); }, false, false},
        {"POST", "/hard_copies/h/borrow",
         [&](const Client& c) { return ok(c.BorrowHardCopy(ctx, "h", "{}")); }, true, true},
        {"DELETE", "/hard_copies/h/borrow",
         [&](const Client& c) { return ok(c.ReturnHardCopy(ctx, "h")); }, false, false},
        {"GET", "/hard_copies/locations/l",
         [&](const Client& c) { return ok(c.GetHardCopyLocation(ctx, "l")); }, false, false},
        {"PATCH", "/hard_copies/locations/l",
         [&](const Client& c) { return ok(c.UpdateHardCopyLocation(ctx, "l", "{}")); }, true, true},
        {"PATCH", "/hard_copies/locations/l/merge",
         [&](const Client& c) { return ok(c.MergeHardCopyLocation(ctx, "l", "{}")); }, true, true},
        {"GET", "/tasks/t", [&](const Client& c) { return ok(c.GetTask(ctx, "t")); }, false, false},
        {"PATCH", "/tasks/t", [&](const Client& c) { return ok(c.UpdateTask(ctx, "t", "{}")); },
         true, true},
        {"GET", "/users/u", [&](const Client& c) { return ok(c.GetUser(ctx, "u")); }, false, false},
        {"GET", "/users/me", [&](const Client& c) { return ok(c.GetCurrentUser(ctx)); }, false,
         false},
        {"POST", "/users", [&](const Client& c) { return ok(c.CreateUser(ctx, "{}")); }, true,
         true},
        {"PATCH", "/users/u", [&](const Client& c) { return ok(c.UpdateUser(ctx, "u", "{}")); },
         true, true},
        {"DELETE", "/users/u", [&](const Client& c) { return ok(c.DeleteUser(ctx, "u")); }, false,
         false},
    };
    // Matches a lower-case version 4 UUID: the third group starts with 4 and the fourth with 8, 9,
    // a or b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // Lives outside the loop so that a key repeated by a later client is noticed as well.
    std::set<std::string> keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        // A new stub per row makes the recorded count belong to this call alone.
        auto stub = std::make_shared<StubTransport>();
        stub->on(c.method, "/api/v3" + c.target).reply(200, "{}");
        test::FakeTime time;
        auto client = test::StubClient(stub, time);
        EXPECT_TRUE(c.call(client));
        auto seen = stub->requests();
        // Has to stop the test on failure, since the first element is read next. It also shows
        // that a 200 causes no second request.
        ASSERT_EQ(seen.size(), 1u);
        const auto& h = seen[0].headers;
        EXPECT_EQ(h.get("Accept"), "application/json");
        EXPECT_EQ(seen[0].hasBody, c.body);
        // Reading an absent header yields an empty string, which is what rows without a body
        // expect.
        EXPECT_EQ(h.get("Content-Type"), c.body ? "application/json" : "");
        EXPECT_EQ(h.has("Idempotency-Key"), c.keyed);
        if (c.keyed) {
            EXPECT_TRUE(std::regex_match(h.get("Idempotency-Key"), uuid));
            // insert() reports false in second when the key is already in the set.
            EXPECT_TRUE(keys.insert(h.get("Idempotency-Key")).second) << "key reused";
        }
        // Unlike the idempotency key, the request id is expected on reads and deletes too.
        EXPECT_TRUE(std::regex_match(h.get("X-Request-Id"), uuid));
    }
}

// The base URL ends in a slash and endpoint paths start with one; joined as they are, they would
// give "/api/v3//users/me". Query parameters come out ordered by name, type before value, and the
// slash in the value is escaped. The 204 also shows that a DELETE answered without a body counts
// as success.
TEST(Client, QueryKeysAreSortedAndBaseSlashesCollapse) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("DELETE", "/api/v3/publications/1/identifiers?type=doi&value=10.1%2Fx").reply(204);
    stub->on("GET", "/api/v3/users/me").reply(200, "{}");
    test::FakeTime time;
    Options options;
    options.BaseURL = "https://tenant.test/api/v3/";
    auto client = test::StubClient(stub, time, options);
    ASSERT_TRUE(client.RemoveIdentifierFromPublicationByKey(core::Context::Background(), "1", "doi",
                                                            "10.1/x"));
    ASSERT_TRUE(client.GetCurrentUser(core::Context::Background()));
    auto seen = stub->requests();
    EXPECT_EQ(seen[0].url,
              "https://tenant.test/api/v3/publications/1/identifiers?type=doi&value=10.1%2Fx");
    EXPECT_EQ(seen[1].url, "https://tenant.test/api/v3/users/me");
}

// Covers the three ways a call can end: a record, an error answered by the server, and a failure
// to reach it.
TEST(Client, AnswersBecomeRecordsOrTypedErrors) {
    auto stub = std::make_shared<StubTransport>();
    http::Headers rid;
    rid.set("X-Request-Id", "r1");
    stub->on("GET", "/api/v3/tasks/1").reply(200, " {\"id\": 1} ");
    stub->on("PATCH", "/api/v3/tasks/2")
        .reply(422, R"({"error":{"code":"invalid","message":"title missing"}})", rid);
    stub->on("GET", "/api/v3/tasks/3").fail(core::Error("connection refused"));
    test::FakeTime time;
    Options options;
    // Without this, the refused connection of task 3 could be tried again; here the first failure
    // is the outcome.
    options.MaxRetries = kNoRetries;
    auto client = test::StubClient(stub, time, options);
    const auto ctx = core::Context::Background();

    auto record = client.GetTask(ctx, "1");
    ASSERT_TRUE(record);
    // The record is the response body byte for byte, including the spaces around the JSON.
    EXPECT_EQ(*record, " {\"id\": 1} ");

    auto invalid = client.UpdateTask(ctx, "2", "{}");
    ASSERT_FALSE(invalid);
    auto* api = core::As<apierr::APIError>(invalid.error());
    ASSERT_NE(api, nullptr);
    // The text joins the HTTP status, the message field of the JSON body and the X-Request-Id
    // header of the reply.
    EXPECT_EQ(invalid.error().text(), "HTTP 422: title missing (request id: r1)");

    auto offline = client.GetTask(ctx, "3");
    ASSERT_FALSE(offline);
    EXPECT_NE(core::As<apierr::NetworkError>(offline.error()), nullptr);
    // The message names the method and full URL before the cause that the transport gave.
    EXPECT_EQ(offline.error().text(),
              "network error: Get \"https://tenant.test/api/v3/tasks/3\": connection refused");
}

// The injected transport wraps the retry layer, not the other way round. The 503 and the 200 make
// two requests at the stub, but the injector's function runs once, and both attempts carry the
// header it set.
TEST(Client, CredentialLayerIsOutermostAndSeesEveryReplayOnce) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/api/v3/users/me").reply(503).reply(200, "{}");
    // Shared ownership keeps the counter valid inside the client's transport as well as in the
    // test.
    auto calls = std::make_shared<int>(0);
    test::FakeTime time;
    Options options;
    options.Injector = [calls](const std::shared_ptr<http::Transport>& inner) {
        return std::make_shared<test::FuncTransport>(
            [calls, inner](http::Request& request) -> core::Result<http::Response> {
                ++*calls;
                // Works on a copy so that the request handed in by the caller does not gain the
                // credential.
                http::Request copy = request;
                copy.headers.set("Authorization", "Bearer t");
                return inner->RoundTrip(copy);
            });
    };
    auto client = test::StubClient(stub, time, options);
    ASSERT_TRUE(client.GetCurrentUser(core::Context::Background()));
    // A count of 2 would mean that credentials are applied inside the retry loop.
    EXPECT_EQ(*calls, 1);
    for (const auto& seen : stub->requests())
        EXPECT_EQ(seen.headers.get("Authorization"), "Bearer t");
}

}  // namespace
}  // namespace shelvora::client

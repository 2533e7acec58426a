/*
 * Tests how the OAuth endpoints of an issuer are found: from its metadata document, from a fixed
 * layout when there is none, and from a second document that sets the audience. Successful
 * discoveries go into a shared cache keyed by the issuer without trailing slashes, so a second
 * fetch needs another issuer, a cleared cache or an earlier refusal. The stub transport gets its
 * answers registered per expected request, and its request log shows what came from the cache.
 * Documents that name another issuer, origin or resource must be refused, mostly with an exact
 * text.
 */
#include <gmock/gmock.h>

#include <thread>

#include "fixtures.hpp"
#include "oauth/registration.hpp"

namespace shelvora::oauth::testing {
namespace {

constexpr const char* kIssuer = "https://tenant.example";

// Every endpoint derives from the issuer and so passes the same-origin check. Tests start from
// this valid document and change the members they are about.
Json metadata(const std::string& issuer = kIssuer) {
    return {{"issuer", issuer},
            {"authorization_endpoint", issuer + "/authorize"},
            {"token_endpoint", issuer + "/token"},
            {"registration_endpoint", issuer + "/register"},
            {"revocation_endpoint", issuer + "/revoke"},
            {"authorization_response_iss_parameter_supported", true},
            {"scopes_supported", {"library:read"}}};
}

using Discovery = StubbedServer;

TEST_F(Discovery, ReadsTheMetadataOnceAndSharesItAcrossSpellings) {
    stub_->on("GET", "/.well-known/oauth-authorization-server").reply(200, metadata().dump());
    stub_->on("GET", "/.well-known/oauth-protected-resource/api/v3")
        .reply(200, Json({{"resource", std::string(kIssuer) + "/api/v3"}}).dump());

    auto found = Discover(ctx(), httpc_, "https://tenant.example/");
    ASSERT_TRUE(found) << found.error().text();
    // The fields are positional: issuer, authorization, token, registration, revocation, audience
    // and the iss flag.
    EXPECT_EQ(*found,
              (Endpoints{kIssuer, "https://tenant.example/authorize",
                         "https://tenant.example/token", "https://tenant.example/register",
                         "https://tenant.example/revoke", "https://tenant.example/api/v3", true}));
    // Cached under the issuer without trailing slashes: no second fetch.
    auto again = Discover(ctx(), httpc_, kIssuer);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *found);
    auto sent = stub_->requests();
    // Two calls to Discover but two requests in all, one per document, so the second call was
    // served from the cache.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "https://tenant.example/.well-known/oauth-authorization-server");
    EXPECT_EQ(sent[1].url, "https://tenant.example/.well-known/oauth-protected-resource/api/v3");
}

TEST_F(Discovery, MissingOrUnreachableMetadataMeansTheFixedLayout) {
    // A 404 and a failed connection are treated alike: both count as a tenant without metadata,
    // not as an error.
    stub_->on("GET", "/.well-known/oauth-authorization-server").reply(404);
    auto fromNotFound = Discover(ctx(), httpc_, "https://a.example");
    ASSERT_TRUE(fromNotFound);
    EXPECT_EQ(*fromNotFound, FallbackEndpoints("https://a.example"));
    EXPECT_EQ(fromNotFound->Registration, "https://a.example/oauth/clients");
    // The fixed layout does not announce the iss parameter.
    EXPECT_FALSE(fromNotFound->IssParam);

    stub_->on("GET", "/.well-known/oauth-authorization-server")
        .fail(core::Error("connection refused"));
    // Both trailing slashes go, otherwise the endpoints below would contain a double slash.
    auto fromFailure = Discover(ctx(), httpc_, "https://b.example//");
    ASSERT_TRUE(fromFailure);
    EXPECT_EQ(*fromFailure,
              (Endpoints{"https://b.example", "https://b.example/oauth/authorize",
                         "https://b.example/oauth/token", "https://b.example/oauth/clients",
                         "https://b.example/oauth/revoke", "https://b.example/api/v3", false}));
    // The fallback is cached like any discovery.
    EXPECT_TRUE(Discover(ctx(), httpc_, "https://b.example"));
    // One request for each issuer. The fallback does not ask for the resource document, and the
    // third call is answered from the cache.
    EXPECT_EQ(stub_->requests().size(), 2u);
}

TEST_F(Discovery, RefusesIssuersThatAreNotHTTPS) {
    // The last three have no usable host, with or without the scheme. The error quotes the issuer
    // exactly as it was given.
    for (const char* issuer :
         {"http://tenant.example", "tenant.example", "https://", "", "https:"}) {
        auto refused = Discover(ctx(), httpc_, issuer);
        ASSERT_FALSE(refused) << issuer;
        EXPECT_EQ(refused.error().text(),
                  "oauth: issuer must be an https URL: \"" + std::string(issuer) + "\"");
    }
    // The check comes before any network traffic.
    EXPECT_TRUE(stub_->requests().empty());
}

TEST_F(Discovery, RefusesMetadataThatDoesNotBelongToTheIssuer) {
    struct Case {
        std::string name;
        Json meta;
        int status;
        std::string want;
    };
    // Replaces a single member, so a case built with it breaks one rule and its error can be
    // matched in full.
    auto with = [](const char* member, Json value) {
        Json m = metadata();
        m[member] = std::move(value);
        return m;
    };
    const std::string wellKnown = "https://tenant.example/.well-known/oauth-authorization-server";
    // The origin is compared as text: a host in other case is refused although DNS ignores case,
    // and so is an explicit port that the issuer lacks. The first case moves every endpoint along
    // with the issuer, so its message also shows that the issuer is compared before the endpoints.
    // Status 500 is an error, unlike the 404 that leads to the fixed layout.
    const Case cases[] = {
        {"other issuer", metadata("https://other.example"), 200,
         "oauth: metadata issuer \"https://other.example\" != expected \"https://tenant.example\""},
        {"revocation elsewhere", with("revocation_endpoint", "https://evil.example/revoke"), 200,
         "oauth: revocation_endpoint not same-origin https: endpoint "
         "\"https://evil.example/revoke\" is not https same-origin as tenant.example"},
        {"token over http", with("token_endpoint", "http://tenant.example/token"), 200,
         "oauth: token_endpoint not same-origin https: endpoint "
         "\"http://tenant.example/token\" is not https same-origin as tenant.example"},
        {"other port", with("authorization_endpoint", "https://tenant.example:8443/a"), 200,
         "oauth: authorization_endpoint not same-origin https: endpoint "
         "\"https://tenant.example:8443/a\" is not https same-origin as tenant.example"},
        {"host in other case", with("registration_endpoint", "https://TENANT.example/r"), 200,
         "oauth: registration_endpoint not same-origin https: endpoint "
         "\"https://TENANT.example/r\" is not https same-origin as tenant.example"},
        {"server error", metadata(), 500, "oauth: discovery " + wellKnown + ": status 500"},
        {"issuer not a text", with("issuer", 7), 200,
         "oauth: discovery decode: member \"issuer\" is not a string"},
        {"flag not a boolean", with("authorization_response_iss_parameter_supported", "yes"), 200,
         "oauth: discovery decode: member \"authorization_response_iss_parameter_supported\" is "
         "not a boolean"},
    };
    for (const auto& c : cases) {
        // Were a case accepted by mistake, its result would be cached and the next case would
        // never fetch its own document. Clearing keeps the cases independent.
        detail::clearDiscoveryCache();
        stub_->on("GET", "/.well-known/oauth-authorization-server").reply(c.status, c.meta.dump());
        auto refused = Discover(ctx(), httpc_, kIssuer);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().text(), c.want) << c.name;
    }
    // The cache needs no clearing here, because the last case was refused and left nothing in it.
    stub_->on("GET", "/.well-known/oauth-authorization-server").reply(200, "<html>");
    auto broken = Discover(ctx(), httpc_, kIssuer);
    ASSERT_FALSE(broken);
    // Only the start is compared; the rest of the text depends on where the parser stopped.
    EXPECT_TRUE(broken.error().text().starts_with("oauth: discovery decode: invalid character"))
        << broken.error().text();
}

TEST_F(Discovery, MetadataIssuerMayEndInASlashAndEmptyEndpointsTakeDefaults) {
    Json meta = metadata("https://tenant.example/");
    // Three kinds of absence in one document: a missing member, an empty string and a null flag.
    meta.erase("token_endpoint");
    meta["registration_endpoint"] = "";
    meta["authorization_response_iss_parameter_supported"] = nullptr;
    stub_->on("GET", "/.well-known/oauth-authorization-server").reply(200, meta.dump());
    stub_->on("GET", "/.well-known/oauth-protected-resource/api/v3").reply(404);
    auto found = Discover(ctx(), httpc_, kIssuer);
    ASSERT_TRUE(found) << found.error().text();
    // The missing token endpoint takes its path from the fixed layout.
    EXPECT_EQ(found->Token, "https://tenant.example/oauth/token");
    // An empty registration endpoint stays empty instead of taking the fixed path. Register
    // depends on this to report that there is none.
    EXPECT_EQ(found->Registration, "");
    EXPECT_EQ(found->Audience, "https://tenant.example/api/v3");
    // Null counts as false, whereas the string "yes" is refused as a wrong type in the test above.
    EXPECT_FALSE(found->IssParam);

    auto registered = Register(ctx(), httpc_, *found, "http://127.0.0.1/callback", "x");
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().text(), "oauth: no registration endpoint");
}

TEST_F(Discovery, ResourceMetadataSetsOrDefaultsTheAudience) {
    const std::string prm = "/.well-known/oauth-protected-resource/api/v3";
    struct Case {
        std::string name;
        // Sets up the stub's answer for the case, which may be a reply or a failed connection.
        std::function<void(testsupport::StubTransport::Stub&)> answer;
        std::string audience;  // empty: refused
    };
    // Nearly every defect of the resource document leads to the default audience, even malformed
    // JSON. Only a document that clearly names another resource is refused. A trailing slash is
    // accepted and kept as sent, so the audience is the tenant's own spelling.
    const Case cases[] = {
        {"trailing slash kept",
         [](auto& s) { s.reply(200, R"({"resource":"https://tenant.example/api/v3/"})"); },
         "https://tenant.example/api/v3/"},
        {"not found", [](auto& s) { s.reply(404); }, "https://tenant.example/api/v3"},
        {"unreachable", [](auto& s) { s.fail(core::Error("reset")); },
         "https://tenant.example/api/v3"},
        {"malformed", [](auto& s) { s.reply(200, "{"); }, "https://tenant.example/api/v3"},
        {"empty resource", [](auto& s) { s.reply(200, R"({"resource":""})"); },
         "https://tenant.example/api/v3"},
        {"another resource",
         [](auto& s) { s.reply(200, R"({"resource":"https://tenant.example/api/v4"})"); }, ""},
    };
    for (const auto& c : cases) {
        Endpoints endpoints;
        c.answer(stub_->on("GET", prm));
        // Called directly, without Discover, so neither the cache nor the issuer's metadata plays
        // a part in these cases.
        auto st = resolvePRM(ctx(), httpc_, kIssuer, endpoints);
        if (c.audience.empty()) {
            ASSERT_FALSE(st) << c.name;
            EXPECT_EQ(st.error().text(),
                      "oauth: protected-resource metadata https://tenant.example" + prm +
                          " declares resource \"https://tenant.example/api/v4\", want "
                          "\"https://tenant.example/api/v3\"");
        } else {
            ASSERT_TRUE(st) << c.name << ": " << st.error().text();
            EXPECT_EQ(endpoints.Audience, c.audience) << c.name;
        }
    }

    // A refusing resource document fails the whole discovery, and nothing is cached.
    stub_->on("GET", "/.well-known/oauth-authorization-server").reply(200, metadata().dump());
    stub_->on("GET", prm).reply(200, R"({"resource":"https://elsewhere.example/api/v3"})");
    EXPECT_FALSE(Discover(ctx(), httpc_, kIssuer));
    // Both documents are registered again because the second call has to fetch both. Had the
    // refusal been cached, that call could not succeed.
    stub_->on("GET", "/.well-known/oauth-authorization-server").reply(200, metadata().dump());
    stub_->on("GET", prm).reply(404);
    EXPECT_TRUE(Discover(ctx(), httpc_, kIssuer));
}

TEST_F(Discovery, SameOriginHTTPSComparesSchemeHostAndPortExactly) {
    // The issuer has an explicit port, so the same host without a port is another origin. The
    // relative path fails too, having neither scheme nor host.
    const auto issuer = http::ParseURL("https://tenant.example:8443").value();
    EXPECT_TRUE(sameOriginHTTPS(issuer, "https://tenant.example:8443/oauth/token"));
    EXPECT_FALSE(sameOriginHTTPS(issuer, "https://tenant.example/oauth/token"));
    EXPECT_FALSE(sameOriginHTTPS(issuer, "/oauth/token"));
    // The port is not a number, so the text fails to parse before any origin can be compared.
    auto unparsable = sameOriginHTTPS(issuer, "https://tenant.example:x/");
    ASSERT_FALSE(unparsable);
    EXPECT_THAT(unparsable.error().text(),
                ::testing::Not(::testing::HasSubstr("not https same-origin")))
        << "a parse error comes back as it is";
}

// Many discoveries at once, some of one issuer: the cache holds up and every caller gets the
// right endpoints.
TEST_F(Discovery, TheCacheServesConcurrentCallers) {
    auto server = std::make_shared<testsupport::StubTransport>();
    HTTPClient httpc(server, 60s);
    constexpr std::size_t kIssuers = 4;
    // Four callers share each issuer, so some meet on the same cache entry while others work on
    // different ones.
    constexpr std::size_t kCallers = 16;
    // How many fetches happen depends on timing: at least one for each of the 4 issuers, at most
    // one for each of the 16 callers if none finds a cached entry. Answers are prepared for the
    // worst case and may go unused.
    for (std::size_t i = 0; i < kCallers; ++i)
        server->on("GET", "/.well-known/oauth-authorization-server")
            .handle([](http::Request& r) -> core::Result<http::Response> {
                // The handler cannot know which caller it will serve, so it takes the origin from
                // the request by cutting the URL at "/.well-known". A fixed issuer would be
                // refused for the other hosts.
                auto origin = r.url.substr(0, r.url.find("/.well-known"));
                return testsupport::MakeResponse(200, metadata(origin).dump());
            })
            .mayGoUnused();
    for (std::size_t i = 0; i < kCallers; ++i)
        server->on("GET", "/.well-known/oauth-protected-resource/api/v3").reply(404).mayGoUnused();
    std::vector<std::thread> callers;
    // Sized before the threads start, so each one writes to its own slot without a lock and the
    // vector never reallocates under them.
    std::vector<std::optional<Endpoints>> found(kCallers);
    // The index is captured by value, because the loop changes it while the threads run. The rest
    // is captured by reference and stays alive until the joins below.
    for (std::size_t i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            auto e =
                Discover(ctx(), httpc, "https://t" + std::to_string(i % kIssuers) + ".example");
            // A failed discovery leaves its slot empty, and the main thread reports it once all
            // callers have finished.
            if (e)
                found[i] = *e;
        });
    // The slots may be read only after every thread has been joined.
    for (auto& t : callers)
        t.join();
    for (std::size_t i = 0; i < kCallers; ++i) {
        ASSERT_TRUE(found[i]) << i;
        // Caller 5, for instance, asked for issuer 5 % 4 = 1 and must not get the endpoints of
        // another issuer.
        EXPECT_EQ(found[i]->Token, "https://t" + std::to_string(i % kIssuers) + ".example/token");
    }
}

}  // namespace
}  // namespace shelvora::oauth::testing

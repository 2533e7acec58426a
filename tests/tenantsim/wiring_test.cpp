/*
 * Runs the simulator over real connections: an OAuth login with PKCE, fault rules given in the
 * start options, and HTTPS with a generated CA. Fixture tests use the server in server_, started
 * from options(); a test that needs other options resets server_ and calls start() with its own
 * copy. The TLS test stands apart from the fixture and starts two servers itself, one after the
 * other. Requests go through httplib except where the split of the bytes matters, and there a
 * plain socket is used.
 */
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tenantsim/fixture.hpp"

namespace shelvora::tenantsim::testing {
namespace {

// The PKCE pair of RFC 7636 Appendix B.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The unpadded base64url form of the SHA-256 of kVerifier, as the S256 method wants it. The two
// constants belong together: change one alone and they no longer match.
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

class OAuthWiringTest : public TenantsimTest {
  protected:
    // Keeps the fixture's defaults and narrows the grant to two read scopes, so the test can show
    // both an allowed read and a refused write.
    ServerOptions options() override {
        ServerOptions o = TenantsimTest::options();
        o.grantedScope = "library:read users:read";
        return o;
    }

    // Runs registration, authorization and the code exchange; answers the token response.
    Json login() {
        auto c = client();
        // The redirect URI is registered without a port, while the authorization request below
        // names port 5555. The expected 302 shows that the server lets the port of a loopback
        // address differ.
        Json reg = Json::parse(c.Post("/oauth/register",
                                      Json{{"client_name", "test"},
                                           {"grant_types", {"authorization_code", "refresh_token"}},
                                           {"redirect_uris", {"http://127.0.0.1/callback"}},
                                           {"response_types", {"code"}},
                                           {"token_endpoint_auth_method", "none"}}
                                          .dump(),
                                      "application/json")
                                   ->body);
        std::string clientId = reg["client_id"];
        std::string resource = server_->origin() + "/api/v3";
        httplib::Params params = {{"client_id", clientId},
                                  {"code_challenge", kChallenge},
                                  {"code_challenge_method", "S256"},
                                  {"redirect_uri", "http://127.0.0.1:5555/callback"},
                                  {"resource", resource},
                                  {"response_type", "code"},
                                  {"state", "s1"}};
        auto authorized = c.Get("/oauth/authorize", params, httplib::Headers{});
        EXPECT_EQ(authorized->status, 302) << authorized->body;
        std::string location = authorized->get_header_value("Location");
        // Adding 5 skips past "code=". For "...?code=abc&state=s1" the code is cut from the a up
        // to the &. If the code came last, find() would give npos and substr() would stop at the
        // end of the string.
        auto at = location.find("code=") + 5;
        std::string code = location.substr(at, location.find('&', at) - at);
        httplib::Params form = {{"grant_type", "authorization_code"},
                                {"code", code},
                                {"redirect_uri", "http://127.0.0.1:5555/callback"},
                                {"code_verifier", kVerifier},
                                {"client_id", clientId},
                                {"resource", resource}};
        auto token = c.Post("/oauth/token", form);
        EXPECT_EQ(token->status, 200) << token->body;
        return Json::parse(token->body);
    }
};

TEST_F(OAuthWiringTest, IssuedTokensActForTheAdminWithTheirScopes) {
    std::string access = login()["access_token"];
    auto c = client();
    httplib::Headers bearer = {{"Authorization", "Bearer " + access}};
    auto me = c.Get("/api/v3/users/me", bearer);
    ASSERT_EQ(me->status, 200);
    EXPECT_EQ(body(me)["email"], "admin@tenantsim.test");
    EXPECT_EQ(c.Get("/api/v3/publications/1", bearer)->status, 200);
    // With a key present, a missing one cannot be the reason for the refusal, so the 403 comes
    // from the scope.
    bearer.emplace("Idempotency-Key", "w1");
    auto refused =
        c.Patch("/api/v3/publications/1", bearer, R"({"title":"x"})", "application/json");
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(errorCode(refused), "insufficient_scope");
    EXPECT_THAT(refused->get_header_value("WWW-Authenticate"),
                ::testing::HasSubstr("error=\"insufficient_scope\""));
    EXPECT_EQ(c.Get("/api/v3/tasks", bearer)->status, 403);
}

TEST_F(OAuthWiringTest, MetadataDocumentsParse) {
    auto c = client();
    Json as = body(c.Get("/.well-known/oauth-authorization-server"));
    EXPECT_EQ(as["issuer"], server_->origin());
    EXPECT_TRUE(as["authorization_response_iss_parameter_supported"].get<bool>());
    Json pr = body(c.Get("/.well-known/oauth-protected-resource/api/v3"));
    EXPECT_EQ(pr["resource"], server_->baseUrl());
}

TEST_F(TenantsimTest, FaultRulesFromOptionsAnswerFirst) {
    ServerOptions o = options();
    o.faults = {"GET /api/v3/tasks status=503 times=1 retry-after=2"};
    // The fixture's server already runs with the default options, so it is stopped before start()
    // puts one with the fault rule in server_.
    server_.reset();
    start(o);
    auto failed = get("/tasks");
    EXPECT_EQ(failed->status, 503);
    EXPECT_EQ(failed->get_header_value("Retry-After"), "2");
    EXPECT_FALSE(failed->get_header_value("X-Request-Id").empty());
    EXPECT_EQ(get("/tasks")->status, 200);
    // A rule with a method and nothing else is refused, and that makes the whole start fail rather
    // than the rule being dropped.
    o.faults = {"GET"};
    EXPECT_FALSE(Server::Start(o));
}

// Sends raw bytes over one connection, a pause between the pieces so they arrive as separate
// segments, and answers everything the server wrote until it closed or went quiet.
std::string Exchange(int port, const std::vector<std::string>& pieces) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const auto& piece : pieces) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would kill the test process.
        EXPECT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(piece.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // recv() gives up after 0.3 seconds of silence and returns -1, which ends the loop below just
    // as the 0 of a closed connection does.
    timeval quiet{0, 300000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return got;
}

TEST_F(TenantsimTest, FaultAnsweredBeforeTheBodyIsReadClosesTheConnection) {
    ServerOptions o = options();
    o.faults = {"PATCH /api/v3/publications/* status=503 times=1"};
    server_.reset();
    start(o);
    const std::string body = R"({"title":"Renamed"})";
    // The head promises 19 bytes of body but is sent 50 ms ahead of them, so the server can match
    // the rule and answer before the body arrives.
    std::string got = Exchange(
        server_->port(),
        {"PATCH /api/v3/publications/1 HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " +
             server_->token() +
             "\r\nIdempotency-Key: k1\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n",
         body});
    EXPECT_TRUE(got.starts_with("HTTP/1.1 503")) << got;
    // The body is still on the socket, so the client must not send its next request there.
    EXPECT_THAT(got, ::testing::HasSubstr("\r\nConnection: close\r\n")) << got;
    // Had the leftover body been counted as another request, the total would be above 1. This
    // state query does not count itself.
    auto state = Json::parse(client().Get("/_sim/state", auth())->body);
    EXPECT_EQ(state["requests_total"], 1) << state["requests"].dump();
}

TEST(TenantsimTls, ServesHttpsWithAGeneratedPrivateCa) {
    auto dir =
        std::filesystem::temp_directory_path() / ("tenantsim-tls-" + std::to_string(::getpid()));
    // A directory left by an earlier process with the same id could supply an old CA, and the
    // first start is meant to make a new one.
    std::filesystem::remove_all(dir);
    ServerOptions o;
    o.tlsDir = dir.string();
    o.token = "tls-token";
    o.seed = ParseSeedSpec("publications=3").value();
    auto server = Server::Start(o);
    ASSERT_TRUE(server) << server.error().text();
    EXPECT_EQ((*server)->caFile(), (dir / "ca.pem").string());
    EXPECT_TRUE((*server)->origin().starts_with("https://127.0.0.1:"));
    EXPECT_EQ((*server)->facts()["ca_file"], (dir / "ca.pem").string());
    httplib::SSLClient c("127.0.0.1", (*server)->port());
    c.set_ca_cert_path((dir / "ca.pem").c_str());
    // With verification on, the request succeeds only if the server's certificate leads back to
    // ca.pem.
    c.enable_server_certificate_verification(true);
    auto res = c.Get("/api/v3/publications/all", {{"Authorization", "Bearer tls-token"}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->get_header_value("X-Total"), "3");
    // A second start reuses the same CA.
    std::string ca = (dir / "ca.pem").string();
    auto before = std::filesystem::last_write_time(ca);
    // The arrow reaches through the result to the pointer inside, so this destroys the first
    // server before the second one starts on the same directory.
    server->reset();
    auto again = Server::Start(o);
    ASSERT_TRUE(again);
    EXPECT_EQ(std::filesystem::last_write_time(ca), before);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shelvora::tenantsim::testing

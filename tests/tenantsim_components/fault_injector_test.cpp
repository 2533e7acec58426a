/*
 * Drives the fault injector, mostly through a real HTTP server, and checks what clients see when a
 * rule fires. Rules come in as spec strings through add() or as requests to /_sim/faults, and the
 * pre-routing hook asks the injector about a request before the ordinary route gets it. The faults
 * that break an answer are looked at through curl as well as httplib or as raw bytes, since
 * clients report them differently. Rules with times=N are used up by matching requests, so the
 * order and number of requests in a test matter.
 */
#include "components/faults/fault_injector.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "self_signed.hpp"
#include "test_server.hpp"

namespace shelvora::tenantsim::testing {
namespace {

using nlohmann::json;

// A server with one ordinary route behind the injector, the way tenantsim wires it.
class Faults : public ::testing::Test {
  protected:
    // The server is passed in so that TlsFaults can run the same setup over an SSL server.
    explicit Faults(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : http_(std::move(server)) {}

    void SetUp() override {
        http_.server.Get("/api/v3/publications",
                         [](const httplib::Request&, httplib::Response& res) {
                             res.set_content(R"({"records":[]})", "application/json");
                         });
        faults_.registerRoutes(http_.server, [](const httplib::Request& req) {
            return req.get_header_value("Authorization") == "Bearer admin";
        });
        // Handled ends the request with what the injector did to it; Unhandled sends it on to the
        // routes, which is also the path of a request that was merely delayed.
        http_.server.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                return faults_.intercept(req, res) ? httplib::Server::HandlerResponse::Handled
                                                   : httplib::Server::HandlerResponse::Unhandled;
            });
        http_.start();
    }

    void add(const char* spec) { ASSERT_TRUE(faults_.addRuleSpec(spec)) << spec; }

    httplib::Headers admin() const { return {{"Authorization", "Bearer admin"}}; }

    // The raw bytes of one answer, read until the server closes the connection.
    std::string rawGet(const std::string& path) const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(http_.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Connection: close makes the server hang up after the answer, and read() then returns 0
        // and ends the loop. On a kept connection the loop would wait for more.
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::string answer;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            answer.append(buf, static_cast<std::size_t>(n));
        close(fd);
        return answer;
    }

    // What the CLI's HTTP library makes of the answer.
    CURLcode curlGet(const std::string& path, const char* scheme = "http") const {
        CURL* curl = curl_easy_init();
        const std::string url = http_.origin(scheme) + path;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // The certificate is a throw-away one made for this test.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        // The plus sign turns the lambda into a plain function pointer, which a variadic call
        // needs. The body is thrown away, but its full size must be returned, or curl would report
        // a write error and hide the code under test.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION,
            +[](char*, size_t size, size_t n, void*) { return size * n; });
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        return code;
    }

    TestServer http_;
    FaultInjector faults_;
};

TEST_F(Faults, StatusWithRetryAfterForTheNextRequestsThenNormal) {
    // The trailing * lets the path match with more text after it, and the quotes keep the space
    // within the message. After two hits the rule is spent and the third request gets the normal
    // answer.
    add(R"(GET /api/v3/publications* status=503 retry-after=2 times=2 code=Maintenance message="back soon")");
    auto cli = http_.client();
    for (int i = 0; i < 2; ++i) {
        auto res = cli.Get("/api/v3/publications");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        EXPECT_EQ(res->get_header_value("Retry-After"), "2");
        EXPECT_EQ(json::parse(res->body),
                  json({{"error", {{"code", "Maintenance"}, {"message", "back soon"}}}}));
    }
    auto normal = cli.Get("/api/v3/publications");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->status, 200);
    EXPECT_EQ(normal->body, R"({"records":[]})");

    // Method and path must both match.
    add("POST /api/v3/publications status=500");
    EXPECT_EQ(cli.Get("/api/v3/publications")->status, 200);
}

TEST_F(Faults, ParamsSingleOutOnePageWhateverTheOrder) {
    // Both param conditions must hold. The text after the second = is the pattern, and without a *
    // it must match the whole value: page=22 does not match 2, while per_page=10 matches 1* and
    // per_page=20 does not.
    add("GET /api/v3/publications param=page=2 param=per_page=1* status=500");
    auto cli = http_.client();
    const std::pair<const char*, int> cases[] = {
        {"/api/v3/publications?page=1&per_page=10", 200},
        {"/api/v3/publications?per_page=10&page=2", 500},
        {"/api/v3/publications?page=2&per_page=20", 200},
        {"/api/v3/publications?page=2", 200},
        {"/api/v3/publications?page=22&per_page=10", 200},
    };
    for (const auto& [target, status] : cases) {
        auto res = cli.Get(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, status) << target;
    }
}

TEST_F(Faults, LatencyDelaysThenPassesThrough) {
    add("GET /api/v3/* latency=200 times=1");
    auto cli = http_.client();
    const auto start = std::chrono::steady_clock::now();
    auto res = cli.Get("/api/v3/publications");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"records":[]})");
    // Just a lower bound is checked, as a busy machine may take longer than the 200 ms asked for.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
}

TEST_F(Faults, ResetLeavesTheClientWithoutAnAnswer) {
    add("GET /api/v3/publications reset times=1");
    auto cli = http_.client();
    auto cut = cli.Get("/api/v3/publications");
    EXPECT_FALSE(cut);
    // The first rule was used up by the httplib request, so curl needs one of its own. Afterwards
    // both are spent and rawGet() sees the normal answer.
    add("GET /api/v3/publications reset times=1");
    const CURLcode code = curlGet("/api/v3/publications");
    EXPECT_TRUE(code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR) << curl_easy_strerror(code);
    EXPECT_EQ(rawGet("/api/v3/publications").substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(Faults, TruncatedBodyDeclaresMoreThanItSends) {
    add("GET /api/v3/publications truncate=10 length=100 times=3");
    const std::string raw = rawGet("/api/v3/publications");
    const auto headerEnd = raw.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos) << raw;
    EXPECT_THAT(raw, ::testing::HasSubstr("Content-Length: 100\r\n")) << raw;
    // The 10 bytes sent are {"truncate, while the header promises 100. Adding 4 skips the line
    // ends that close the headers.
    EXPECT_EQ(raw.substr(headerEnd + 4), R"({"truncate)");

    auto cli = http_.client();
    auto res = cli.Get("/api/v3/publications");
    EXPECT_FALSE(res);  // short read
    EXPECT_EQ(res.error(), httplib::Error::Read);
    EXPECT_EQ(curlGet("/api/v3/publications"), CURLE_PARTIAL_FILE);
    EXPECT_EQ(curlGet("/api/v3/publications"), CURLE_OK);  // the rule's three uses are spent
}

TEST_F(Faults, ProbabilityIsReproducibleFromTheSeed) {
    const auto pattern = [](const char* spec) {
        // A new injector for each pattern starts the random sequence from the seed again.
        // intercept() is called directly, so no server or client takes part.
        FaultInjector injector;
        EXPECT_TRUE(injector.addRuleSpec(spec));
        httplib::Request req;
        req.method = "GET";
        req.path = "/api/v3/publications";
        std::string fired;
        for (int i = 0; i < 40; ++i) {
            httplib::Response res;
            fired.push_back(injector.intercept(req, res) ? 'x' : '.');
        }
        return fired;
    };
    const std::string a = pattern("GET /api/v3/* status=503 probability=0.5 seed=42");
    EXPECT_EQ(a, pattern("GET /api/v3/* status=503 probability=0.5 seed=42"));
    // With probability 0.5 and 40 draws both outcomes have to turn up; a rule that ignored its
    // probability would give 40 of one kind.
    EXPECT_NE(a.find('x'), std::string::npos);
    EXPECT_NE(a.find('.'), std::string::npos);
    EXPECT_NE(a, pattern("GET /api/v3/* status=503 probability=0.5 seed=43"));
}

TEST_F(Faults, AdminRouteManagesRules) {
    auto cli = http_.client();
    EXPECT_EQ(cli.Get("/_sim/faults")->status, 401);
    EXPECT_EQ(cli.Get("/_sim/faults", {{"Authorization", "Bearer nope"}})->status, 403);
    EXPECT_EQ(cli.Post("/_sim/faults", R"({"spec":"* * status=500"})", "application/json")->status,
              401);

    auto added = cli.Post("/_sim/faults", admin(),
                          json({{"method", "*"}, {"path", "*"}, {"status", 500}}).dump(),
                          "application/json");
    ASSERT_EQ(added->status, 201) << added->body;
    EXPECT_EQ(cli.Get("/api/v3/publications")->status, 500);

    // /_sim/ stays reachable whatever the rules say.
    auto listed = cli.Get("/_sim/faults", admin());
    ASSERT_EQ(listed->status, 200);
    const json rules = json::parse(listed->body)["rules"];
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]["status"], 500);
    // The one hit is the request for publications. The listing itself would match * as well but is
    // not counted.
    EXPECT_EQ(rules[0]["hits"], 1);

    auto bad =
        cli.Post("/_sim/faults", admin(), R"({"path":"/x","status":"teapot"})", "application/json");
    EXPECT_EQ(bad->status, 422);
    EXPECT_THAT(bad->body, ::testing::HasSubstr("status must be"));
    EXPECT_EQ(cli.Post("/_sim/faults", admin(), "{", "application/json")->status, 400);

    EXPECT_EQ(cli.Delete("/_sim/faults/" + rules[0]["id"].dump(), admin())->status, 204);
    EXPECT_EQ(cli.Delete("/_sim/faults/999", admin())->status, 404);
    EXPECT_EQ(cli.Get("/api/v3/publications")->status, 200);

    cli.Post("/_sim/faults", admin(), R"({"spec":"GET * status=502"})", "application/json");
    EXPECT_EQ(cli.Delete("/_sim/faults", admin())->status, 204);
    EXPECT_EQ(cli.Get("/api/v3/publications")->status, 200);
}

// Under TLS the connection is found through the TLS session instead of by its endpoints.
class TlsFaults : public Faults {
  protected:
    TlsFaults() : Faults(MakeServer()) {}

    // Static because it runs before the base class is constructed, when there is no finished
    // object to call it on.
    static std::unique_ptr<httplib::Server> MakeServer() {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("tenantsim-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const SelfSigned files = WriteSelfSigned(dir);
        auto server =
            std::make_unique<httplib::SSLServer>(files.certFile.c_str(), files.keyFile.c_str());
        std::filesystem::remove_all(dir);  // the server has loaded both
        return server;
    }
};

TEST_F(TlsFaults, ResetAndTruncationReachTheClient) {
    // A certificate that failed to load shows up here and not as a puzzling connection error
    // below.
    ASSERT_TRUE(http_.server.is_valid());
    add("GET /api/v3/publications reset times=1");
    // Both rules match the same request and are used in the order they were added: the first
    // request is reset, the second gets 5 of 50 bytes, the third the normal answer.
    add("GET /api/v3/publications truncate=5 length=50 times=1");
    const CURLcode reset = curlGet("/api/v3/publications", "https");
    // The exact code for a cut TLS connection is left open. It must be an error, but not the one
    // for a short body, which would mean the second rule had fired first.
    EXPECT_NE(reset, CURLE_OK) << curl_easy_strerror(reset);
    EXPECT_NE(reset, CURLE_PARTIAL_FILE) << curl_easy_strerror(reset);
    EXPECT_EQ(curlGet("/api/v3/publications", "https"), CURLE_PARTIAL_FILE);
    EXPECT_EQ(curlGet("/api/v3/publications", "https"), CURLE_OK);
}

}  // namespace
}  // namespace shelvora::tenantsim::testing

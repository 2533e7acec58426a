/*
 * Runs the callback server on a real loopback socket and plays the browser's part against it.
 * Several tests arm the server with a state, send a callback through curl and then ask Wait for
 * the code; others write raw bytes to reach malformed, unfinished and idle connections. The page
 * shown and the result of Wait are checked separately, because a callback can earn the success
 * page and still be rejected by Wait. The fixture starts a server for each test and finds its port
 * through the redirect URI.
 */
#include "oauth/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "client/curl_transport.hpp"
#include "http/url.hpp"

namespace shelvora::oauth {
namespace {

using namespace std::chrono_literals;

// Mixed case on purpose of the comparison below: a state that differs only in the case of its
// first letter must be refused.
constexpr const char* kState = "Abc-state_123";
constexpr const char* kIssuer = "https://tenant.example";
const std::string kDone = "Login complete. You can close this tab and return to the terminal.";
const std::string kFailed = "Login failed. You can close this tab.";

// Compared with the whole body, so any text from the callback that found its way into the page
// would fail the test.
std::string page(const std::string& message) {
    return "<!doctype html><meta charset=utf-8><title>Shelvora</title><p>" + message + "</p>";
}

class Loopback : public ::testing::Test {
  protected:
    // WaitChecksIssuerAndCode also calls this by hand to get an unused server for each case. The
    // assignment destroys the server held before.
    void SetUp() override {
        auto made = NewServer();
        ASSERT_TRUE(made) << made.error().text();
        server_ = std::move(*made);
    }

    // Takes only host and port from the redirect URI, so a test can aim at any path. A transport
    // failure is recorded without ending the test, and an empty response stands in for the answer.
    http::Response send(const std::string& method, const std::string& pathAndQuery) {
        auto base = http::ParseURL(server_->RedirectURI()).value();
        http::Request request;
        request.method = method;
        request.url = "http://" + base.host + pathAndQuery;
        if (method == "POST")
            request.body = http::Body::FromBytes("x=1");
        auto response = curl_.RoundTrip(request);
        EXPECT_TRUE(response) << response.error().text();
        return response ? *response : http::Response{};
    }
    http::Response callback(const http::Query& query) {
        return send("GET", "/callback?" + http::EncodeQuery(query));
    }

    // A raw connection to the server, for what no HTTP client would do.
    int connectRaw() {
        // Only the port is taken from the URI, since the address is fixed below. The caller owns
        // the returned descriptor and has to close it.
        auto base = http::ParseURL(server_->RedirectURI()).value();
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(base.port())));
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    // Reads until the server closes the connection.
    static std::string readToEnd(int fd) {
        std::string out;
        char buffer[1024];
        ssize_t n;
        // Zero means an orderly close and a negative value an error; both end the loop and keep
        // what had arrived. The read blocks for as long as the server holds the connection open,
        // which the five-second test uses as its clock.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

    // The 5s bound turns a lost callback into a failed test instead of a hang. Callers send the
    // callback first, so this also shows that the server keeps the outcome until someone waits for
    // it.
    core::Result<std::string> wait(bool issParam = true) {
        auto [ctx, stop] = core::WithTimeout(core::Context::Background(), 5s);
        auto code = server_->Wait(ctx, kIssuer, issParam);
        stop();
        return code;
    }

    // Must stay above curl_, which is constructed from it: members are initialised in the order of
    // their declaration.
    core::MapEnv env_;
    client::CurlTransport curl_{env_};
    std::unique_ptr<Server> server_;
};

TEST_F(Loopback, ListensOnLoopbackWithAChosenPort) {
    auto uri = http::ParseURL(server_->RedirectURI()).value();
    EXPECT_EQ(uri.scheme, "http");
    EXPECT_EQ(uri.hostname(), "127.0.0.1");
    EXPECT_GT(std::stoi(uri.port()), 0);
    EXPECT_EQ(uri.path, "/callback");
    EXPECT_EQ(server_->RedirectURI(), "http://127.0.0.1:" + uri.port() + "/callback");
}

// The server is armed, and the POST, HEAD and trailing-slash requests carry the right state, so
// their 404 can come only from the method or the path.
TEST_F(Loopback, AnswersOnlyGETOnTheCallbackPath) {
    server_->Arm(kState);
    for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/callback?state=" + std::string(kState)},
             {"GET", "/callback/?state=" + std::string(kState)},
             {"GET", "/"},
             {"HEAD", "/callback?state=" + std::string(kState)},
             {"DELETE", "/callback"}}) {
        auto res = send(method, target);
        EXPECT_EQ(res.status, 404) << method << " " << target;
        // An answer to HEAD has no body, so only its status and headers are compared.
        if (method != "HEAD") {
            EXPECT_EQ(res.body, "404 page not found") << method << " " << target;
        }
        EXPECT_EQ(res.headers.get("Content-Type"), "text/plain; charset=utf-8");
    }
}

TEST_F(Loopback, AnswersMalformedAndOversizedRequestsAndHEADWithoutBody) {
    server_->Arm(kState);
    struct Case {
        std::string request;
        std::string wantStart;
        std::string wantBody;
    };
    // The second case is refused for its size alone, as its form is valid. The third gets the same
    // 404 as a GET to a wrong path would, but with nothing after the headers.
    const Case cases[] = {
        {"GET /callback?state=x HTTP/3\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", "400 Bad Request"},
        {"GET /callback?state=" + std::string(20000, 'x') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n", "431 Request Header Fields Too Large"},
        {"HEAD /callback HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", ""},
        // A body the server never reads must not cost the client its answer.
        {"POST /callback HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'),
         "HTTP/1.1 404 Not Found\r\n", "404 page not found"},
    };
    for (const auto& c : cases) {
        int fd = connectRaw();
        ASSERT_EQ(::write(fd, c.request.data(), c.request.size()),
                  static_cast<ssize_t>(c.request.size()));
        // Works because the server closes each of these connections after one answer, as the
        // Connection header checked below announces.
        std::string answer = readToEnd(fd);
        ::close(fd);
        EXPECT_TRUE(answer.starts_with(c.wantStart)) << answer;
        // The blank line and the body must be the very end of the answer. With an empty wantBody
        // this proves that nothing follows the headers.
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.wantBody)) << answer;
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    }
    // None of them handed anything over.
    auto [ended, cancel] = core::WithCancel(core::Context::Background());
    // Cancelled before the call, so Wait cannot block. Passing false for the issuer check rules
    // out a missing iss as the reason for the failure.
    cancel();
    EXPECT_FALSE(server_->Wait(ended, kIssuer, false));
}

TEST_F(Loopback, RefusesCallbacksWithoutTheArmedStateAndKeepsWaiting) {
    // Before Arm every callback is a mismatch, even one without a state.
    for (const auto& query :
         {http::Query{{"code", {"c"}}}, http::Query{{"code", {"c"}}, {"state", {""}}}}) {
        auto early = callback(query);
        EXPECT_EQ(early.status, 400);
        EXPECT_EQ(early.body, "unexpected state");
    }
    server_->Arm(kState);
    // One value differs only in case, one is empty and one has the right state as a prefix, so the
    // comparison has to be exact and cover the full length.
    for (const char* wrong : {"abc-state_123", "", "Abc-state_1234"}) {
        auto res = callback({{"code", {"c"}}, {"state", {wrong}}});
        EXPECT_EQ(res.status, 400) << wrong;
        EXPECT_EQ(res.body, "unexpected state");
        EXPECT_FALSE(res.headers.has("Referrer-Policy"));
    }
    // Only the first state value counts.
    EXPECT_EQ(send("GET", "/callback?code=c&state=x&state=" + std::string(kState)).status, 400);

    // The refusals above did not use up the wait: the first callback with the right state is still
    // accepted.
    auto ok = callback({{"code", {"the-code"}}, {"state", {kState}}, {"iss", {kIssuer}}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, page(kDone));
    EXPECT_EQ(ok.headers.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(ok.headers.get("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(ok.headers.get("Cache-Control"), "no-store");
    auto code = wait();
    ASSERT_TRUE(code) << code.error().text();
    EXPECT_EQ(*code, "the-code");
}

TEST_F(Loopback, TheFirstCallbackDecides) {
    server_->Arm(kState);
    auto first = callback({{"code", {"first"}}, {"state", {kState}}, {"iss", {kIssuer}}});
    auto second = callback({{"code", {"second"}}, {"state", {kState}}, {"iss", {kIssuer}}});
    EXPECT_EQ(first.body, page(kDone));
    // A repeated callback, such as a reloaded tab, sees the same page, but its code does not
    // replace the first one.
    EXPECT_EQ(second.body, page(kDone));
    auto code = wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, "first");
}

TEST_F(Loopback, AnAuthorizationErrorShowsTheFailurePage) {
    server_->Arm(kState);
    auto res = callback({{"error", {"access_denied"}},
                         {"error_description", {"The user\u202e said no\n"}},
                         {"state", {kState}}});
    // The status is 200 although the login failed, and the page carries no text from the callback.
    // The details reach the user through the error from Wait.
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, page(kFailed));
    EXPECT_EQ(res.headers.get("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(res.headers.get("Cache-Control"), "no-store");
    auto code = wait();
    // U+202E and the newline each become a space and the end is trimmed, which leaves two spaces
    // after "user". The callback has no iss although wait() requires one, so the authorization
    // error is reported ahead of an issuer mismatch.
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error().text(),
              "oauth: authorization error: access_denied (server said: \"The user  said no\")");
}

TEST_F(Loopback, WaitChecksIssuerAndCode) {
    struct Case {
        std::string name;
        http::Query query;
        bool issParam;
        std::string want;  // empty: the code comes back
    };
    // The issuer is compared as plain text, so a trailing slash is already a mismatch. When the
    // server does not announce the parameter, even a foreign issuer is ignored. The last case has
    // the right issuer, which leaves the missing code as the only fault.
    const Case cases[] = {
        {"issuer given", {{"code", {"c"}}, {"iss", {kIssuer}}}, true, ""},
        {"issuer missing", {{"code", {"c"}}}, true, "oauth: callback iss mismatch (RFC 9207)"},
        {"issuer foreign",
         {{"code", {"c"}}, {"iss", {"https://evil.example"}}},
         true,
         "oauth: callback iss mismatch (RFC 9207)"},
        {"issuer with slash",
         {{"code", {"c"}}, {"iss", {std::string(kIssuer) + "/"}}},
         true,
         "oauth: callback iss mismatch (RFC 9207)"},
        {"issuer not announced", {{"code", {"c"}}, {"iss", {"https://evil.example"}}}, false, ""},
        {"no code", {{"iss", {kIssuer}}}, true, "oauth: callback missing code"},
    };
    for (const auto& c : cases) {
        // A server keeps its first outcome, so each case needs a new one.
        SetUp();
        server_->Arm(kState);
        http::Query query = c.query;
        query["state"] = {kState};
        // A matching state is enough for the success page; issuer and code are judged later, in
        // Wait.
        EXPECT_EQ(callback(query).body, page(kDone)) << c.name;
        auto code = wait(c.issParam);
        if (c.want.empty()) {
            ASSERT_TRUE(code) << c.name << ": " << code.error().text();
            EXPECT_EQ(*code, "c");
        } else {
            ASSERT_FALSE(code) << c.name;
            EXPECT_EQ(code.error().text(), c.want) << c.name;
        }
    }
}

TEST_F(Loopback, WaitEndsWithItsContext) {
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    auto waiting = std::async(std::launch::async,
                              [&, waitCtx = ctx] { return server_->Wait(waitCtx, kIssuer, true); });
    // Gives the task time to block in Wait, so that the cancellation has to wake it.
    std::this_thread::sleep_for(50ms);
    cancel();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    auto cancelled = waiting.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(), "oauth: login timed out / cancelled: context canceled");
    // The cause stays reachable through the added text, so callers can recognise a cancellation
    // without comparing messages.
    EXPECT_TRUE(core::Is(cancelled.error(), core::ErrCanceled()));

    auto start = std::chrono::steady_clock::now();
    auto [timed, stop] = core::WithTimeout(core::Context::Background(), 100ms);
    auto late = server_->Wait(timed, kIssuer, true);
    stop();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "oauth: login timed out / cancelled: context deadline exceeded");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(Loopback, CloseEndsOpenConnectionsAtOnce) {
    int idle = connectRaw();
    int partial = connectRaw();
    const std::string half = "GET /callback?state=x HTTP/1.1\r\nHost: 127";
    ASSERT_EQ(::write(partial, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    // Gives the server time to take up both connections, one silent and one with half a request,
    // before Close has to end them.
    std::this_thread::sleep_for(50ms);

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(server_->Close());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Neither client gets an answer, not even an error page for the half request.
    EXPECT_EQ(readToEnd(idle), "");
    EXPECT_EQ(readToEnd(partial), "");
    ::close(idle);
    ::close(partial);
    EXPECT_TRUE(server_->Close());  // a second close does nothing

    // Nothing listens any more.
    http::Request request;
    request.url = server_->RedirectURI();
    EXPECT_FALSE(curl_.RoundTrip(request));
}

TEST_F(Loopback, AConnectionGetsFiveSecondsForItsRequest) {
    int slow = connectRaw();
    const std::string half = "GET /callback HTTP/1.1\r\n";
    ASSERT_EQ(::write(slow, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    // Starts after the connection was made, so the server's five seconds may already be running;
    // the lower bound of 4500ms leaves room for that.
    auto start = std::chrono::steady_clock::now();
    readToEnd(slow);  // the server gives up on the request and closes
    auto waited = std::chrono::steady_clock::now() - start;
    ::close(slow);
    EXPECT_GE(waited, 4500ms);
    EXPECT_LT(waited, 7s);

    // A complete request on a new connection is still served.
    server_->Arm(kState);
    // Giving up on the slow client closed that connection only. The missing iss does not matter
    // here, as Wait is not called.
    EXPECT_EQ(callback({{"code", {"c"}}, {"state", {kState}}}).status, 200);
}

}  // namespace
}  // namespace shelvora::oauth

/*
 * Drives HTTPClient over a scripted transport, so the requests made here reach no network. One
 * test checks that the client's own time limit reaches the transport as a context deadline; the
 * other checks that a redirect is followed within a host and refused across hosts. Both rely on
 * the stub keeping a log of requests in the order they were sent.
 */
#include "fixtures.hpp"

namespace shelvora::oauth::testing {
namespace {

using HTTPClientTest = StubbedServer;

TEST_F(HTTPClientTest, EveryExchangeRunsUnderTheTimeLimit) {
    // ctx() is a background context without a deadline, so the one the handler sees comes from
    // this 50ms limit.
    HTTPClient quick(stub_, 50ms);
    stub_->on("GET", "/slow").handle([](http::Request& r) -> core::Result<http::Response> {
        // What a transport sees: a context that ends when the limit passes.
        EXPECT_TRUE(r.context.deadline().has_value());
        // Has to return early when the limit passes; the full 5s would break the 2s bound below.
        r.context.sleepFor(5s);
        if (auto err = r.context.err())
            return core::Fail(*err);
        return testsupport::MakeResponse(200);
    });
    auto start = std::chrono::steady_clock::now();
    auto res = quick.Do(ctx(), http::Request{.url = "https://t.example/slow"});
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().text(), "Get \"https://t.example/slow\": context deadline exceeded");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// A code or a refresh token in a POST body must never follow a redirect to another host.
TEST_F(HTTPClientTest, FollowsRedirectsOnlyOnTheSameHost) {
    http::Headers sameHost;
    sameHost.set("Location", "/oauth/token2");
    // A 307 keeps method and body, so the second stub expects a POST as well.
    stub_->on("POST", "/oauth/token").reply(307, "", sameHost);
    stub_->on("POST", "/oauth/token2").reply(200, "{}");
    auto followed = httpc_.Do(ctx(), http::Request{.method = "POST",
                                                   .url = "https://t.example/oauth/token",
                                                   .body = http::Body::FromBytes("code=c")});
    ASSERT_TRUE(followed) << followed.error().text();
    EXPECT_EQ(stub_->requests().at(1).body, "code=c");

    http::Headers elsewhere;
    elsewhere.set("Location", "https://evil.example/collect");
    stub_->on("POST", "/oauth/token").reply(307, "", elsewhere);
    auto refused = httpc_.Do(ctx(), http::Request{.method = "POST",
                                                  .url = "https://t.example/oauth/token",
                                                  .body = http::Body::FromBytes("code=c")});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("refusing redirect to a different host"),
              std::string::npos)
        << refused.error().text();
    // Two requests for the followed redirect and one for the refused; a fourth would mean the
    // other host was contacted.
    EXPECT_EQ(stub_->requests().size(), 3u);
}

}  // namespace
}  // namespace shelvora::oauth::testing

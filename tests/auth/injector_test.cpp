/*
 * Tests how Injector carries a request through a credential source and the next transport. A token
 * is fetched, renewed first if it is about to expire, and stamped on a copy that goes to the inner
 * transport; a 401 leads to one renewal and one replay. The fixture scripts both ends: the
 * source's functions decide which tokens exist, the inner transport's handler decides the answers,
 * and both record what happened. The clock is fixed, so expiry cases are exact. The last test runs
 * two threads to check that simultaneous renewals are shared.
 */
#include "auth/injector.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "auth/errors.hpp"
#include "auth/fakes.hpp"

namespace shelvora::auth {
namespace {

using namespace std::chrono_literals;
using testing::RecordingTransport;
using testing::ScriptedSource;

// Well after the epoch, so that a default-constructed SystemTime counts as a token that expired
// long ago.
const core::SystemTime now = core::SystemTime{} + 1'700'000'000s;

CredentialPtr bearer(std::string token) {
    return std::make_shared<bearerCred>(std::move(token));
}
CredentialPtr expiring(std::string token, core::SystemTime expiry) {
    return std::make_shared<expiringBearer>(std::move(token), expiry);
}

http::Response status(int code) {
    return http::Response{.status = code};
}

// The injector shares source and inner with the test, so a test can change their functions after
// construction. Members are initialized in declaration order: both must stay above injector, which
// is built from them.
struct InjectorTest : ::testing::Test {
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    std::shared_ptr<RecordingTransport> inner = std::make_shared<RecordingTransport>();
    Injector injector{source, inner, [] { return now; }};

    // The default token carries no expiry, so no renewal happens before sending; with these
    // defaults a refresh can only follow a 401.
    void SetUp() override {
        source->token = [] { return bearer("old"); };
        source->refresh = [] { return bearer("new"); };
    }
    // One entry per request that reached the inner transport, in order of arrival. A request
    // without the header gives an empty string, so {""} means "sent without credential" and an
    // empty vector means "nothing sent".
    std::vector<std::string> authorizations() const {
        std::vector<std::string> out;
        for (const auto& s : inner->seen())
            out.push_back(s.headers.get("Authorization"));
        return out;
    }
};

TEST_F(InjectorTest, StampsTheCredentialOnACopyOfTheRequest) {
    http::Request request{.url = "https://tenant.example/api/v3/users/me"};
    // The stale value tests both directions: it must be replaced in what is sent and still be
    // there in the caller's request.
    request.headers.set("Authorization", "Bearer stale");
    ASSERT_TRUE(injector.RoundTrip(request));

    EXPECT_EQ(authorizations(), std::vector<std::string>{"Bearer old"});
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer stale") << "caller's request changed";
    EXPECT_EQ(source->refreshes(), 0);
}

TEST_F(InjectorTest, SourceErrorIsReturnedBeforeAnythingIsSent) {
    core::Error notLoggedIn = NotLoggedInFor("prod", "shelvora login");
    source->token = [&] { return core::Result<CredentialPtr>(core::Fail(notLoggedIn)); };
    http::Request request{.url = "https://tenant.example/api/v3/users/me"};
    auto outcome = injector.RoundTrip(request);

    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().sameAs(notLoggedIn));
    EXPECT_TRUE(inner->seen().empty());
}

TEST_F(InjectorTest, CredentialsOverPlainHTTPToARemoteHostAreRefusedBeforeSending) {
    http::Request request{.url = "http://tenant.example:8080/api/v3/users/me"};
    auto outcome = injector.RoundTrip(request);

    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(),
              "auth: refusing to send credentials over http:// to tenant.example:8080 (use https)");
    EXPECT_TRUE(inner->seen().empty());
}

TEST_F(InjectorTest, CredentialsOverPlainHTTPToLoopbackAreSent) {
    for (const char* url :
         {"http://localhost/x", "http://127.0.0.1:9000/x", "http://[::1]:8080/x"}) {
        http::Request request{.url = url};
        EXPECT_TRUE(injector.RoundTrip(request)) << url;
    }
    EXPECT_EQ(authorizations(), std::vector<std::string>(3, "Bearer old"));
}

TEST_F(InjectorTest, AnonymousSourceSendsAnywhereAndNeverRefreshes) {
    // A null credential means an anonymous request. There is nothing to protect, so plain http to
    // a remote host goes through, and nothing to renew, so the 401 is handed back after a single
    // send.
    source->token = [] { return CredentialPtr(); };
    inner->handler = [](const auto&, int) { return status(401); };
    http::Request request{.url = "http://tenant.example/api/v3/users/me"};
    auto outcome = injector.RoundTrip(request);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 401);
    EXPECT_EQ(authorizations(), std::vector<std::string>{""});
    EXPECT_EQ(source->refreshes(), 0);
}

TEST_F(InjectorTest, TokenCloseToExpiryIsRenewedBeforeUse) {
    using std::chrono::sys_days;
    struct Case {
        core::SystemTime expiry;
        bool renewed;
    };
    // The limit is 60 seconds, exclusive: 59 seconds left is renewed, exactly 60 is not. The epoch
    // is an ordinary past time here, not a mark for "no expiry". The year 1700 lies about 323
    // years before `now`, while 64 bits of nanoseconds reach only about 292 years either way.
    const Case cases[] = {
        {now + 59s, true},
        {now - 1h, true},
        {core::SystemTime{}, true},
        // So far back that "expiry - now" would not fit the clock.
        {sys_days(std::chrono::year(1700) / 1 / 1), true},
        {now + 60s, false},
        {sys_days(std::chrono::year(2262) / 1 / 1), false},
    };
    for (const auto& c : cases) {
        source->token = [&] { return expiring("old", c.expiry); };
        // Source and transport keep their records across the loop, so each case looks at the
        // difference in the count and at the last header sent.
        int refreshesBefore = source->refreshes();
        http::Request request{.url = "https://tenant.example/x"};
        ASSERT_TRUE(injector.RoundTrip(request));
        EXPECT_EQ(source->refreshes() - refreshesBefore, c.renewed ? 1 : 0)
            << core::FormatRFC3339(c.expiry);
        EXPECT_EQ(authorizations().back(), c.renewed ? "Bearer new" : "Bearer old")
            << core::FormatRFC3339(c.expiry);
    }
}

// The two refreshes have different causes: the first is tried because the token has expired, the
// second because of the 401. As the second fails too, there is no new token to replay with, and
// the single recorded request carries the old one.
TEST_F(InjectorTest, FailedRenewalSendsTheOldTokenAndA401IsReturnedAfterASecondFailure) {
    source->token = [] { return expiring("old", core::SystemTime{}); };
    source->refresh = [] { return core::Result<CredentialPtr>(core::Fail(ErrCannotRefresh())); };
    inner->handler = [](const auto&, int) { return status(401); };
    http::Request request{.url = "https://tenant.example/x"};
    auto outcome = injector.RoundTrip(request);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 401);
    EXPECT_EQ(authorizations(), std::vector<std::string>{"Bearer old"});
    EXPECT_EQ(source->refreshes(), 2);
}

TEST_F(InjectorTest, A401IsReplayedOnceWithTheRenewedToken) {
    // Answering 401 every time shows that the replay is the end of it: if its 401 led to another
    // renewal, there would be a third send and a second refresh.
    inner->handler = [](const auto&, int) { return status(401); };
    http::Request request{.url = "https://tenant.example/x"};
    auto outcome = injector.RoundTrip(request);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 401) << "the replay's 401 comes back unchanged";
    EXPECT_EQ(authorizations(), (std::vector<std::string>{"Bearer old", "Bearer new"}));
    EXPECT_EQ(source->refreshes(), 1);
}

TEST_F(InjectorTest, ReplayOutcomeIsReturnedAsItIs) {
    inner->handler = [](const auto&, int attempt) -> core::Result<http::Response> {
        // Attempts count from 1, so the replay is attempt 2. Its error must reach the caller;
        // falling back to the first 401 would hide that the second send failed.
        if (attempt == 1)
            return status(401);
        return core::Fail("connection reset");
    };
    http::Request request{.url = "https://tenant.example/x"};
    auto outcome = injector.RoundTrip(request);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), "connection reset");
}

TEST_F(InjectorTest, RenewalWithoutACredentialCountsAsCannotRefresh) {
    // The source reports success but hands over a null credential. refresh() has to turn that into
    // an error, otherwise RoundTrip would replay the request with no credential at all.
    source->refresh = [] { return CredentialPtr(); };
    auto renewed = injector.refresh(core::Context::Background());
    ASSERT_FALSE(renewed);
    EXPECT_TRUE(core::Is(renewed.error(), ErrCannotRefresh()));

    inner->handler = [](const auto&, int) { return status(401); };
    http::Request request{.url = "https://tenant.example/x"};
    auto outcome = injector.RoundTrip(request);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 401);
    // One send only: without a renewed token the original 401 is the answer.
    EXPECT_EQ(inner->seen().size(), 1u);
}

TEST_F(InjectorTest, TransportErrorIsReturnedWithoutRenewal) {
    // No response arrived, so nothing says the token was rejected, and a renewal would not help.
    inner->handler = [](const auto&, int) -> core::Result<http::Response> {
        return core::Fail("connection refused");
    };
    http::Request request{.url = "https://tenant.example/x"};
    auto outcome = injector.RoundTrip(request);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), "connection refused");
    EXPECT_EQ(source->refreshes(), 0);
}

TEST_F(InjectorTest, ReplayResendsTheSameBodyBytesAndIdempotencyKey) {
    inner->handler = [](const auto&, int attempt) { return status(attempt == 1 ? 401 : 201); };
    http::Request request{.method = "POST", .url = "https://tenant.example/x"};
    // Both sends have to carry the same key, since it is what lets a server recognize the replay
    // as the same operation instead of creating a second item.
    request.headers.set("Idempotency-Key", "0b7e1c1e-54a5-4d1b-9c39-2f7d0e0f6a11");
    request.body = http::Body::FromBytes(R"({"title":"Dune"})");
    auto outcome = injector.RoundTrip(request);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 201);
    auto seen = inner->seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& s : seen) {
        EXPECT_EQ(s.method, "POST");
        EXPECT_EQ(s.body, R"({"title":"Dune"})");
        EXPECT_EQ(s.headers.get("Idempotency-Key"), "0b7e1c1e-54a5-4d1b-9c39-2f7d0e0f6a11");
    }
    EXPECT_EQ(seen[1].headers.get("Authorization"), "Bearer new");
}

http::Body streamOf(const std::string& content, const std::shared_ptr<int>& factoryRuns) {
    auto factory = [content, factoryRuns]() -> core::Result<http::BodyProducer> {
        // The counter is shared with the test, while the offset below is new on each run. That is
        // what makes a second run start at the first byte again.
        ++*factoryRuns;
        auto offset = std::make_shared<std::size_t>(0);
        return http::BodyProducer(
            [content, offset](char* buffer, std::size_t capacity) -> core::Result<std::size_t> {
                // With the 4-byte buffer of RecordingTransport, ten bytes come out as 4, 4, 2 and
                // then 0, and the 0 ends its reading loop. The offset sits behind a shared pointer
                // so that copies of the producer advance together.
                std::size_t n = std::min(capacity, content.size() - *offset);
                content.copy(buffer, n, *offset);
                *offset += n;
                return n;
            });
    };
    return http::Body::FromStream(factory, content.size());
}

TEST_F(InjectorTest, ReplayOfAStreamedBodyStartsItAgain) {
    inner->handler = [](const auto&, int attempt) { return status(attempt == 1 ? 401 : 200); };
    auto runs = std::make_shared<int>(0);
    http::Request request{.method = "PUT", .url = "https://tenant.example/x"};
    request.body = streamOf("0123456789", runs);
    ASSERT_TRUE(injector.RoundTrip(request));

    auto seen = inner->seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, "0123456789");
    EXPECT_EQ(seen[1].body, "0123456789");
    EXPECT_EQ(*runs, 2) << "one fresh stream per send";
}

TEST_F(InjectorTest, ReplayFailsWhenTheBodyCannotBeProducedAgain) {
    inner->handler = [](const auto&, int) { return status(401); };

    http::Request oneShot{.method = "POST", .url = "https://tenant.example/x"};
    // A stream with a null factory can be sent once but not started again. The first send is
    // recorded, and the problem only shows when the 401 calls for a replay.
    oneShot.body = http::Body::FromStream(nullptr, 3);
    auto outcome = injector.RoundTrip(oneShot);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(),
              "auth: cannot replay request after refresh: body is not rewindable");

    int runs = 0;
    http::Request failing{.method = "POST", .url = "https://tenant.example/x"};
    failing.body = http::Body::FromStream(
        [&]() -> core::Result<http::BodyProducer> {
            // The first run serves the first send and yields an empty body. The second run, needed
            // for the replay, fails, and its text must appear behind the injector's own prefix.
            if (++runs > 1)
                return core::Fail("open upload.pdf: no such file or directory");
            return http::BodyProducer(
                [](char*, std::size_t) -> core::Result<std::size_t> { return std::size_t{0}; });
        },
        0);
    outcome = injector.RoundTrip(failing);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(),
              "auth: rewind request body to replay after refresh: open upload.pdf: no such file "
              "or directory");
    // Both requests share this transport, so the two entries are the first send of each.
    EXPECT_EQ(inner->seen().size(), 2u) << "the replays never went out";
}

// Both requests see the same token expiring in 30 s; their renewals must collapse into one.
TEST(InjectorConcurrency, TwoRequestsWithAnExpiringTokenCauseExactlyOneRefresh) {
    auto source = std::make_shared<ScriptedSource>();
    auto inner = std::make_shared<RecordingTransport>();
    Injector injector(source, inner, [] { return now; });

    std::mutex mu;
    std::condition_variable cv;
    int tokenCalls = 0;
    // Hold both requests until each has the old token, so both want a renewal.
    source->token = [&]() -> core::Result<CredentialPtr> {
        // ScriptedSource calls this function after releasing its own lock, so both threads can be
        // in here together. The wait releases mu, which lets the second request in to raise the
        // count to 2 and wake the first.
        std::unique_lock lock(mu);
        ++tokenCalls;
        cv.notify_all();
        cv.wait(lock, [&] { return tokenCalls >= 2; });
        // 30 seconds is under the 60-second limit, so both requests ask for a renewal before
        // sending.
        return expiring("old", now + 30s);
    };
    // The renewal stays open until the other request has joined it; with a broken single
    // flight the other request instead renews on its own (which is counted) or goes out.
    source->refresh = [&]() -> core::Result<CredentialPtr> {
        // Calling refreshes() from inside a refresh does not deadlock, because ScriptedSource
        // counts under its lock but runs this function outside it. The last two conditions end the
        // loop when sharing fails, so that the test reports a wrong count and does not spin
        // forever.
        while (injector.refreshCallers() < 2 && source->refreshes() < 2 && inner->seen().empty())
            std::this_thread::yield();
        // An hour is beyond the limit, so the new token needs no further renewal.
        return expiring("new", now + 1h);
    };

    auto send = [&] {
        http::Request request{.url = "https://tenant.example/x"};
        EXPECT_TRUE(injector.RoundTrip(request));
    };
    std::thread a(send), b(send);
    a.join();
    b.join();

    EXPECT_EQ(source->refreshes(), 1);
    // The count of callers drops back to zero once the shared renewal is over; a leftover would
    // mean that a caller was never signed off.
    EXPECT_EQ(injector.refreshCallers(), 0u);
    auto seen = inner->seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& s : seen)
        EXPECT_EQ(s.headers.get("Authorization"), "Bearer new");
}

}  // namespace
}  // namespace shelvora::auth

/*
 * Checks which requests are sent again after a failure, how long the pauses between attempts last
 * and what the caller gets in the end. The usual setup scripts a stub transport with answers,
 * hands it to the retry layer together with a fake clock, makes one call and then compares the
 * requests the stub saw with the waits the clock recorded. Answers are consumed in the order they
 * were scripted, so they must be in place before the call. Other tests ask for the backoff value
 * directly, go through a whole client, or use the real wait together with cancellation.
 */
#include <gtest/gtest.h>

#include <thread>

#include "apierr/apierr.hpp"
#include "client/curl_transport.hpp"
#include "client/fixtures.hpp"
#include "client/retry.hpp"

namespace shelvora::client {
namespace {

using namespace std::chrono_literals;
using testsupport::StubTransport;

// Starts from a GET without body, key or sink, which is retriable as it stands. Tests that need
// another kind of request overwrite the fields afterwards.
http::Request getRequest(std::string url = "https://tenant.test/api/v3/users/me") {
    http::Request r;
    r.method = "GET";
    r.url = std::move(url);
    return r;
}

// Four answers cover the first attempt and three retries, so the budget ends exactly on the last
// 503, which comes back as a response and not as an error. There are only three waits because
// nothing is waited for after the final attempt. They equal the caps themselves, 500ms doubled to
// 1s and 2s, which needs a random source that draws the top of the jitter range.
TEST(Retry, ServiceUnavailableIsRetriedWithFullJitterCapsThenReturned) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/api/v3/users/me").reply(503).reply(503).reply(503).reply(503);
    test::FakeTime time;
    retryTransport retry(stub, time.config());
    auto request = getRequest();
    auto outcome = retry.RoundTrip(request);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 503);
    EXPECT_EQ(stub->requests().size(), 4u);
    EXPECT_EQ(time.recorded(), (std::vector<Duration>{500ms, 1s, 2s}));
}

// A 200 whose body broke off after the headers: a transport failure like any other.
core::Result<http::Response> truncatedAnswer(http::Request&) {
    // The status stays 200 and the result counts as a success; only bodyError tells that the JSON
    // is cut short. A retry decision based on the status or on the outer result alone would miss
    // it.
    auto response = testsupport::MakeResponse(200, R"({"records":[{"id":1},)");
    response.bodyError = core::Error("transfer closed with 9 bytes remaining to read");
    return response;
}

TEST(Retry, OnlyReadsAndKeyedWritesWith429Or503OrTransportErrorsAreRetried) {
    // These markers share the status column with real HTTP codes. Zero and negative numbers cannot
    // collide with a code, and the chain of conditions below turns each into a different stub
    // behaviour.
    constexpr int kTransportError = 0;
    constexpr int kTruncatedBody = -1;
    constexpr int kNoLibcurl = -2;
    struct Case {
        const char* name;
        std::string method;
        bool keyed;
        int status;
        // Expected number of requests at the stub: 1 means the first outcome is final, 2 means one
        // replay that meets the 200 scripted after the failure.
        std::size_t attempts;
        bool sink = false;
    };
    const Case cases[] = {
        {"GET 500", "GET", false, 500, 1},
        {"GET 502", "GET", false, 502, 1},
        {"GET 504", "GET", false, 504, 1},
        {"GET 429", "GET", false, 429, 2},
        {"GET transport error", "GET", false, kTransportError, 2},
        // Waiting cannot install a missing library.
        {"GET without libcurl", "GET", false, kNoLibcurl, 1},
        {"DELETE 429", "DELETE", false, 429, 1},
        {"DELETE transport error", "DELETE", false, kTransportError, 1},
        {"POST without key", "POST", false, 503, 1},
        {"PATCH with key", "PATCH", true, 503, 2},
        {"GET truncated body", "GET", false, kTruncatedBody, 2},
        {"keyed POST truncated body", "POST", true, kTruncatedBody, 2},
        {"DELETE truncated body", "DELETE", false, kTruncatedBody, 1},
        // Part of the body already went to the sink; a second copy would follow it.
        {"GET truncated into a sink", "GET", false, kTruncatedBody, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stub = std::make_shared<StubTransport>();
        auto& s = stub->on(c.method, "/x");
        if (c.status == kTransportError)
            s.fail(core::Error("connection refused"));
        else if (c.status == kNoLibcurl)
            s.fail(
                core::Error::of(CurlUnavailable{}, "cannot load libcurl: libcurl.so.4: missing"));
        else if (c.status == kTruncatedBody)
            s.handle(truncatedAnswer);
        else
            s.reply(c.status);
        // The success is scripted only where a replay is expected, so rows with one attempt leave
        // the stub with no second answer to give.
        if (c.attempts == 2)
            s.reply(200);
        test::FakeTime time;
        retryTransport retry(stub, time.config());
        auto request = getRequest("https://tenant.test/x");
        request.method = c.method;
        if (c.keyed)
            request.headers.set("Idempotency-Key", "k1");
        // The sink accepts every chunk and keeps none. What the row tests is that a request with a
        // sink is not replayed once its body has broken off.
        if (c.sink)
            request.sink = [](std::string_view) { return core::Status(); };
        auto outcome = retry.RoundTrip(request);
        EXPECT_EQ(stub->requests().size(), c.attempts);
        // One wait comes before each replay and none before the first attempt, so two attempts
        // give one recorded wait and a single attempt gives zero.
        EXPECT_EQ(time.recorded().size(), c.attempts - 1);
        // After one attempt the broken response itself is handed back and still carries its
        // bodyError. After two, the complete 200 has replaced it and bodyError must be empty.
        if (c.status == kTruncatedBody && outcome) {
            EXPECT_EQ(outcome->bodyError.has_value(), c.attempts == 1);
        }
    }
}

// Four broken bodies use up the same four attempts as four 503 answers would. The outcome is still
// a success at the outer level, so a caller has to look at bodyError to notice the failure.
TEST(Retry, TruncatedBodiesUseTheSameBudget) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/x")
        .handle(truncatedAnswer)
        .handle(truncatedAnswer)
        .handle(truncatedAnswer)
        .handle(truncatedAnswer);
    test::FakeTime time;
    retryTransport retry(stub, time.config());
    auto request = getRequest("https://tenant.test/x");
    auto outcome = retry.RoundTrip(request);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->bodyError) << "the last broken answer is returned as it came";
    EXPECT_EQ(stub->requests().size(), 4u);
}

TEST(Retry, RetryAfterDecidesTheWaitWithoutCeilingOrJitter) {
    test::FakeTime time;
    auto now = time.now;
    struct Case {
        std::string header;
        Duration want;
    };
    // The header may hold a number of seconds or a date in one of the three HTTP date forms.
    // Negative numbers and past dates become zero, and 120s passes through although computed
    // backoff stops at 30s.
    const Case cases[] = {
        {"120", 120s},
        {"0", 0s},
        {"-5", 0s},
        {"+3", 3s},
        {"Fri, 31 Dec 1999 23:59:59 GMT", 0s},  // in the past
        {"Tue, 14 Nov 2023 22:13:40 GMT", 20s},
        {"Tuesday, 14-Nov-23 22:13:40 GMT", 20s},
        {"Tue Nov 14 22:13:40 2023", 20s},
        {"soon", 500ms},  // unparsable: the computed backoff
        {"", 500ms},
    };
    // The date rows hold only for this instant: 22:13:40 minus 22:13:20 gives the expected 20s.
    // Checking the fake clock first makes a changed start time fail here and not in several rows
    // at once.
    ASSERT_EQ(now, WallClock::time_point(1'700'000'000s));  // Tue, 14 Nov 2023 22:13:20 GMT
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // No transport is needed, because backoff only computes a duration and sends nothing.
        retryTransport retry(nullptr, time.config());
        http::Headers headers;
        // The empty row stands for a response without the header, not for a header with an empty
        // value. Both this row and the unparsable one fall back to the 500ms of attempt 0.
        if (!c.header.empty())
            headers.set("Retry-After", c.header);
        auto response = testsupport::MakeResponse(429, "", headers);
        EXPECT_EQ(retry.backoff(0, &response), c.want);
    }
}

// The cap is 500ms times two to the power of the attempt index: index 5 gives 16s, and index 6
// would give 32s but is held at 30s. Indexes 64 and 200 are larger than a 64-bit shift allows, so
// the doubling must stop at the ceiling before it can overflow.
TEST(Retry, BackoffCapsDoubleUpToTheCeiling) {
    test::FakeTime time;
    retryTransport retry(nullptr, time.config());
    EXPECT_EQ(retry.backoff(0, nullptr), 500ms);
    EXPECT_EQ(retry.backoff(5, nullptr), 16s);
    EXPECT_EQ(retry.backoff(6, nullptr), 30s);
    EXPECT_EQ(retry.backoff(64, nullptr), 30s);
    EXPECT_EQ(retry.backoff(200, nullptr), 30s);
}

TEST(Retry, KeyedPatchIsReplayedWithTheSameKeyAndBody) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("PATCH", "/api/v3/users/7")
        .fail(core::Error("connection reset by peer"))
        .reply(200, R"({"id":7})");
    test::FakeTime time;
    auto client = test::StubClient(stub, time);
    auto got = client.UpdateUser(core::Context::Background(), "7", R"({"name":"Ada"})");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, R"({"id":7})");
    auto seen = stub->requests();
    ASSERT_EQ(seen.size(), 2u);
    // The test sets no key, so the client added it. It has to be chosen once, before the retry
    // loop, or the service could not recognise the second PATCH as a repeat of the first.
    EXPECT_FALSE(seen[0].headers.get("Idempotency-Key").empty());
    EXPECT_EQ(seen[0].headers.get("Idempotency-Key"), seen[1].headers.get("Idempotency-Key"));
    EXPECT_EQ(seen[0].body, R"({"name":"Ada"})");
    EXPECT_EQ(seen[1].body, seen[0].body);
    // The request id works the other way round from the key: it names a single attempt, so a
    // replay gets a new one.
    EXPECT_NE(seen[0].headers.get("X-Request-Id"), seen[1].headers.get("X-Request-Id"));
}

TEST(Retry, StreamedBodyIsProducedAfreshForEveryAttempt) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("POST", "/up").reply(503).reply(201);
    test::FakeTime time;
    retryTransport retry(stub, time.config());
    auto request = getRequest("https://tenant.test/up");
    request.method = "POST";
    request.headers.set("Idempotency-Key", "k");
    // The counter is shared through a pointer because the factory is stored inside the body; the
    // test can still read it after the call.
    auto opened = std::make_shared<int>(0);
    request.body = http::Body::FromStream(
        [opened]() -> core::Result<http::BodyProducer> {
            ++*opened;
            // This flag belongs to one producer. A replay that reused the first producer would
            // find it already set and send an empty body, so the factory has to run again for each
            // attempt.
            auto done = std::make_shared<bool>(false);
            return http::BodyProducer(
                [done](char* buf, std::size_t cap) -> core::Result<std::size_t> {
                    if (*done || cap < 3)
                        return std::size_t{0};
                    *done = true;
                    std::copy_n("abc", 3, buf);
                    return std::size_t{3};
                });
        },
        3);
    auto outcome = retry.RoundTrip(request);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 201);
    auto seen = stub->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, "abc");
    EXPECT_EQ(seen[1].body, "abc");
    EXPECT_EQ(*opened, 2);
}

// The first attempt goes out in both rows, since the inner transport never reads the body. The
// trouble shows only when the 503 calls for a replay, and the caller then gets the reason as an
// error in place of the 503.
TEST(Retry, BodyThatCannotBeProducedAgainStopsTheRetry) {
    struct Case {
        http::BodyFactory factory;
        std::string want;
    };
    const Case cases[] = {
        {nullptr, "retry: request is retriable but its body is not rewindable"},
        {[]() -> core::Result<http::BodyProducer> { return core::Fail("file vanished"); },
         "retry: rewind request body for replay: file vanished"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        int attempts = 0;
        auto inner = std::make_shared<test::FuncTransport>(
            [&attempts](http::Request&) -> core::Result<http::Response> {
                ++attempts;
                return testsupport::MakeResponse(503);
            });
        test::FakeTime time;
        retryTransport retry(inner, time.config());
        auto request = getRequest("https://tenant.test/up");
        request.method = "POST";
        request.headers.set("Idempotency-Key", "k");
        request.body = http::Body::FromStream(c.factory, 10);
        auto outcome = retry.RoundTrip(request);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text(), c.want);
        EXPECT_EQ(attempts, 1);
    }
}

TEST(Retry, InterruptDuringBackoffEndsTheCallAtOnce) {
    auto stub = std::make_shared<StubTransport>();
    // The lambda is called on the spot to build the headers. An hour of Retry-After ensures that
    // the call can only end in time through the cancellation.
    stub->on("GET", "/slow").reply(503, "", [] {
        http::Headers h;
        h.set("Retry-After", "3600");
        return h;
    }());
    test::FakeTime time;
    auto cfg = time.config();
    // The real wait replaces the fake one, because this test needs a pause that blocks until the
    // context is cancelled.
    cfg.wait = realWait;
    retryTransport retry(stub, cfg);
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    auto request = getRequest("https://tenant.test/slow");
    request.context = ctx;
    std::thread interrupter([stop = cancel] {
        std::this_thread::sleep_for(50ms);
        stop();
    });
    auto start = std::chrono::steady_clock::now();
    auto outcome = retry.RoundTrip(request);
    // Joining comes before the assertions: a failed ASSERT leaves the function, and destroying a
    // thread that is still joinable terminates the whole test program.
    interrupter.join();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(core::Is(outcome.error(), core::ErrCanceled()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Retry, ClientRetryOptions) {
    struct Case {
        int maxRetries;
        std::size_t attempts;
    };
    // Attempts are always one more than the retries allowed: 1 retry gives 2 requests and the
    // default gives 4. A negative value behaves like no retries.
    for (auto c : {Case{kDefaultMaxRetries, 4}, Case{kNoRetries, 1}, Case{-1, 1}, Case{1, 2}}) {
        SCOPED_TRACE(c.maxRetries);
        auto stub = std::make_shared<StubTransport>();
        auto& s = stub->on("GET", "/api/v3/users/me");
        for (std::size_t i = 0; i < c.attempts; ++i)
            s.reply(503);
        test::FakeTime time;
        Options options;
        options.MaxRetries = c.maxRetries;
        auto client = test::StubClient(stub, time, options);
        auto got = client.GetCurrentUser(core::Context::Background());
        ASSERT_FALSE(got);
        // The retry layer returns the last 503 as a plain response; on the way out of the client
        // it has become an APIError.
        auto* api = core::As<apierr::APIError>(got.error());
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->Status, 503);
        EXPECT_EQ(stub->requests().size(), c.attempts);
    }
}

TEST(Retry, RealWaitReturnsAtOnceForZeroAndWhenCancelled) {
    EXPECT_TRUE(realWait(core::Context::Background(), Duration(0)));
    EXPECT_TRUE(realWait(core::Context::Background(), 1ms));
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    cancel();
    // The context is already cancelled here, so the wait must report that at once; otherwise the
    // test would hang for an hour.
    auto st = realWait(ctx, 1h);
    ASSERT_FALSE(st);
    EXPECT_TRUE(core::Is(st.error(), core::ErrCanceled()));
}

}  // namespace
}  // namespace shelvora::client

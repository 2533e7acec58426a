/*
 * Runs the client's retries against faults planted in the simulated service and checks attempts,
 * waits and headers. addFault makes matching requests fail, a fake clock records the waits between
 * attempts, and sent() lists each attempt as it left. The table test resets faults and clock for
 * every case, while the last test follows one write through a reset to its single effect.
 */
#include <set>

#include "client_live/live.hpp"
#include "client_live/outcomes.hpp"

namespace shelvora::client::live {
namespace {

using namespace std::chrono_literals;

TEST_F(LiveTest, ServiceUnavailableStormIsRetriedThenReported) {
    // No times= here, so the fault outlasts the retries and the call has to give up.
    addFault("GET /api/v3/publications/* status=503");
    auto c = admin();
    auto got = c.GetPublication(ctx(), "1");
    ASSERT_FALSE(got);
    const auto* api = APIErrorOf(got.error());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->Status, 503);
    EXPECT_EQ(api->Message, "service unavailable (maintenance?), retry later");
    EXPECT_TRUE(got.error().text().starts_with(
        "HTTP 503: service unavailable (maintenance?), retry later (request id: "))
        << got.error().text();

    // Four attempts with the full-jitter caps between them (the random source gives its
    // maximum), each with a request id of its own.
    EXPECT_EQ(time_.recorded(), (std::vector<Duration>{500ms, 1s, 2s}));
    auto attempts = sent();
    ASSERT_EQ(attempts.size(), 4u);
    std::set<std::string> requestIDs;
    for (const auto& a : attempts)
        requestIDs.insert(a.headers.get("X-Request-Id"));
    EXPECT_EQ(requestIDs.size(), 4u);
    Json state = simState();
    EXPECT_EQ(state["requests_total"], 4);
    for (const auto& r : state["requests"])
        EXPECT_EQ(r["status"], 503);
}

// The policy itself (statuses, methods, every Retry-After form, the ceiling) is the unit
// suite's; these cases check that the real stack applies it to the service's answers.
TEST_F(LiveTest, RetriesFollowMethodStatusAndRetryAfter) {
    const Call getPublication = [](const Client& c) { return c.GetPublication(ctx(), "1"); };
    const Call renamePublication = [](const Client& c) {
        return c.UpdatePublication(ctx(), "1", R"({"title":"Renamed"})");
    };
    // A delete has no record to show, so success is turned into an empty string to fit Call.
    const Call deletePublication = [](const Client& c) -> core::Result<std::string> {
        auto done = c.DeletePublication(ctx(), "2");
        if (!done)
            return core::Fail(done.error());
        return std::string();
    };
    struct Case {
        const char* name;
        std::string fault;
        Call call;
        int maxRetries;
        // Includes the first try: three retries make four attempts.
        std::size_t attempts;
        // One entry fewer than attempts, because no wait follows the last one.
        std::vector<Duration> waits;
        int failStatus;  // 0: the call succeeds in the end
    };
    const Case cases[] = {
        {"storm that passes",
         "GET /api/v3/publications/* status=503 times=3",
         getPublication,
         kDefaultMaxRetries,
         4,
         {500ms, 1s, 2s},
         0},
        {"rate limit with retry-after",
         "GET /api/v3/publications/* status=429 retry-after=1 times=1",
         getPublication,
         kDefaultMaxRetries,
         2,
         {1s},
         0},
        {"keyed write is retried",
         "PATCH /api/v3/publications/* status=503 times=2",
         renamePublication,
         kDefaultMaxRetries,
         3,
         {500ms, 1s},
         0},
        {"delete carries no key and is not retried",
         "DELETE /api/v3/publications/* status=503",
         deletePublication,
         kDefaultMaxRetries,
         1,
         {},
         503},
        {"retries switched off",
         "GET /api/v3/publications/* status=503",
         getPublication,
         kNoRetries,
         1,
         {},
         503},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A fault without times= would otherwise stay active and could answer the requests of
        // later cases.
        clearFaults();
        addFault(tc.fault);
        // A fresh clock, or recorded() would still list the waits of earlier cases.
        time_ = test::FakeTime();
        Options o;
        o.MaxRetries = tc.maxRetries;
        auto c = api(Bearer(kToken), o);
        auto before = sent().size();

        auto got = tc.call(c);

        auto all = sent();
        // sent() keeps growing over the cases; the difference is what this call sent. The test
        // stops on a mismatch.
        ASSERT_EQ(all.size() - before, tc.attempts);
        EXPECT_EQ(time_.recorded(), tc.waits);
        if (tc.failStatus == 0) {
            EXPECT_TRUE(got) << got.error().text();
        } else {
            ASSERT_FALSE(got);
            const auto* api = APIErrorOf(got.error());
            EXPECT_TRUE(api != nullptr && api->Status == tc.failStatus) << got.error().text();
        }
        // Every attempt of one call carries the same idempotency key (or none at all).
        std::set<std::string> keys;
        // Attempts with different keys, or a mix of keyed and keyless ones, would leave more than
        // one entry in the set.
        for (auto it = all.begin() + static_cast<std::ptrdiff_t>(before); it != all.end(); ++it)
            keys.insert(it->headers.get("Idempotency-Key"));
        EXPECT_EQ(keys.size(), 1u);
    }
}

TEST_F(LiveTest, KeyedWriteRetriedAfterAResetIsAppliedOnce) {
    // After a reset the client has no answer and cannot tell whether the record was created.
    // Repeating the same key is what lets the service recognise the second attempt as the same
    // write.
    addFault("POST /api/v3/publications reset times=1");
    auto c = admin();
    auto before = simState()["counts"]["publications"].get<int>();
    auto created = c.CreatePublication(ctx(), R"({"title":"Exactly once"})");
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_EQ(Json::parse(*created)["title"], "Exactly once");
    auto attempts = sent();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].headers.get("Idempotency-Key"),
              attempts[1].headers.get("Idempotency-Key"));
    // Also rules out that the two keys above are equal only because both are empty.
    EXPECT_EQ(attempts[0].headers.get("Idempotency-Key").size(), 36u);
    // A rise of two would mean that both attempts were applied, a rise of zero that neither was.
    EXPECT_EQ(simState()["counts"]["publications"].get<int>(), before + 1);
}

}  // namespace
}  // namespace shelvora::client::live

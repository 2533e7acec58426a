/*
 * Pins down how fault rules are read from one-line specs and from JSON, and how path globs match.
 * Accepted specs are checked field by field, refused ones by a fragment of the error text, and the
 * JSON form by turning both parse results back into JSON and comparing them. The cases share no
 * state, so they can run in any order.
 */
#include "components/faults/fault_rule.hpp"

#include <gtest/gtest.h>

namespace shelvora::tenantsim {
namespace {

TEST(FaultSpec, ParsesEveryAction) {
    // The raw string keeps its backslashes, so the parser itself receives \" and has to unescape
    // it. The quotes also hold the date together: without them its spaces would split it into
    // separate settings.
    auto answer = ParseFaultSpec(
        R"(GET /api/v3/publications* status=503 retry-after="Wed, 21 Oct 2037 07:28:00 GMT" times=3 code=Maintenance message="back \"soon\"")");
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->method, "GET");
    EXPECT_EQ(answer->path, "/api/v3/publications*");
    EXPECT_EQ(answer->action, FaultRule::Action::Answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->retryAfter, "Wed, 21 Oct 2037 07:28:00 GMT");
    EXPECT_EQ(answer->remaining, 3u);
    EXPECT_EQ(answer->code, "Maintenance");
    EXPECT_EQ(answer->message, "back \"soon\"");

    // Leaving out times must give an empty remaining, not zero, so that a rule without a limit
    // differs from a used-up one. 0.25 is exact in binary, so plain equality is enough for it.
    auto reset = ParseFaultSpec("* /storage/* reset probability=0.25 seed=9");
    ASSERT_TRUE(reset) << reset.error().text();
    EXPECT_EQ(reset->action, FaultRule::Action::Reset);
    EXPECT_EQ(reset->probability, 0.25);
    EXPECT_EQ(reset->seed, 9u);
    EXPECT_FALSE(reset->remaining.has_value());

    auto truncate = ParseFaultSpec("GET /files/* truncate=10 length=100");
    ASSERT_TRUE(truncate);
    EXPECT_EQ(truncate->action, FaultRule::Action::Truncate);
    // The spec gives no status, so 200 here is the default for a truncated answer.
    EXPECT_EQ(truncate->status, 200);
    EXPECT_EQ(truncate->truncateAt, 10u);
    EXPECT_EQ(truncate->length, 100u);

    // latency on its own selects Delay; no status or other action has to be named.
    auto delay = ParseFaultSpec("POST /api/v3/* latency=250");
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->action, FaultRule::Action::Delay);
    EXPECT_EQ(delay->latency.count(), 250);
}

TEST(FaultSpec, RefusesMalformedRules) {
    // Each pair is a spec and a part of the message it must produce. Short fragments such as
    // "status must be" leave the rest of the wording free to change. Two limits show only here:
    // probability=0 is refused, so the range excludes zero, and in param==4 the name before the
    // first = is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"GET", "expected METHOD PATH"},
        {"GET /x", "give status, reset, truncate or latency"},
        {"GET x status=500", "must start with /"},
        {"GET /x status=700", "status must be a whole number from 100 to 599"},
        {"GET /x status=abc", "status must be"},
        {"GET /x retry-after=5", "need a status"},
        {"GET /x status=503 reset", "reset cannot be combined"},
        {"GET /x truncate=10 reset", "reset cannot be combined with truncate"},
        {"GET /x truncate=100 length=50", "truncate must be smaller than length"},
        {"GET /x length=50 status=500", "length needs truncate"},
        {"GET /x status=500 times=0", "times must be"},
        {"GET /x status=500 probability=0", "probability must be"},
        {"GET /x status=500 probability=1.5", "probability must be"},
        {"GET /x status=500 colour=red", "unknown setting \"colour\""},
        {"GET /x status=500 param=page", "param must be NAME=PATTERN"},
        {"GET /x status=500 param==4", "param must be NAME=PATTERN"},
        {"GET /x status=500 message=\"open", "unterminated quote"},
    };
    for (const auto& [spec, fragment] : cases) {
        auto rule = ParseFaultSpec(spec);
        // ASSERT stops at a spec that was wrongly accepted, because error() on the next line needs
        // a refused result. A wrong message only fails an EXPECT, so the remaining specs still
        // run.
        ASSERT_FALSE(rule) << spec;
        EXPECT_NE(rule.error().text().find(fragment), std::string::npos)
            << spec << " -> " << rule.error().text();
    }
}

TEST(FaultSpec, JsonFormMatchesTheSpecForm) {
    auto fromJson = FaultRuleFromJson({{"method", "GET"},
                                       {"path", "/api/v3/*"},
                                       {"status", 429},
                                       {"retry-after", "7"},
                                       {"times", 2},
                                       {"probability", 0.5}});
    ASSERT_TRUE(fromJson) << fromJson.error().text();
    // Comparing the serialized rules covers each field FaultRuleToJson writes without listing them
    // here. It also shows that JSON numbers and the text after = end up as the same values.
    EXPECT_EQ(FaultRuleToJson(*fromJson),
              FaultRuleToJson(*ParseFaultSpec(
                  "GET /api/v3/* status=429 retry-after=7 times=2 probability=0.5")));

    // A rule without a method is accepted. The string "page=4" is split at the = and comes back as
    // an entry of the params object.
    auto paged = FaultRuleFromJson({{"path", "/x"}, {"latency", 5}, {"param", "page=4"}});
    ASSERT_TRUE(paged) << paged.error().text();
    EXPECT_EQ(FaultRuleToJson(*paged)["params"], nlohmann::json({{"page", "4"}}));

    auto spec = FaultRuleFromJson({{"spec", "* /x reset"}});
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->action, FaultRule::Action::Reset);

    // Three refusals: an array where status needs a single value, spec mixed with another setting,
    // and a top-level value that is not an object.
    EXPECT_FALSE(FaultRuleFromJson({{"path", "/x"}, {"status", {1, 2}}}));
    EXPECT_FALSE(FaultRuleFromJson({{"spec", "* /x reset"}, {"times", 1}}));
    EXPECT_FALSE(FaultRuleFromJson(nlohmann::json::array()));
}

TEST(FaultSpec, GlobMatching) {
    // The star may match nothing and also crosses slashes, as /publications/all shows, while ?
    // takes exactly one character. The pattern must cover the whole path, so /exact does not match
    // /exactly, and /a*b*c fails when no c follows the b.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/api/v3/publications*", "/api/v3/publications", true},
        {"/api/v3/publications*", "/api/v3/publications/all", true},
        {"/api/v3/publications*", "/api/v3/authorities", false},
        {"/api/v3/*/covers", "/api/v3/publications/12/covers", true},
        {"/api/v3/?", "/api/v3/a", true},
        {"/api/v3/?", "/api/v3/ab", false},
        {"*", "/anything", true},
        {"/exact", "/exact", true},
        {"/exact", "/exactly", false},
        {"/a*b*c", "/aXXbYYc", true},
        {"/a*b*c", "/aXXbYY", false},
    };
    for (const auto& [pattern, path, expected] : cases)
        EXPECT_EQ(GlobMatch(pattern, path), expected) << pattern << " vs " << path;
}

}  // namespace
}  // namespace shelvora::tenantsim

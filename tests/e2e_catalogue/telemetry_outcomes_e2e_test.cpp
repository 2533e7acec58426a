/*
 * Runs the built CLI against a simulated tenant and checks what telemetry reports for runs that
 * fail, are refused or are cancelled, and when the telemetry notice is printed. The outcome tests
 * prepare a fault, bad arguments or a terminal, let the child process finish, and only then read
 * the spans. The root span tells how the whole run ended, while the "shelvora/client" spans tell
 * how the single HTTP attempts went. A span's status and exception event are reserved for
 * failures, so usage errors and cancellations must carry neither.
 */
#include <csignal>
#include <filesystem>

#include "e2e_catalogue/telemetry_fixture.hpp"

namespace shelvora::testing {
namespace {

// The attributes of a span's one "exception" event, by key.
std::map<std::string, std::string> exceptionOf(const Json& span) {
    std::map<std::string, std::string> out;
    const auto events = span.value("events", Json::array());
    // ASSERT_EQ cannot be used in a function that returns a value, so the count is only recorded
    // here. The explicit return below keeps events[0] from being read on an empty array.
    EXPECT_EQ(events.size(), 1u) << span.dump();
    if (events.empty())
        return out;
    EXPECT_EQ(events[0]["name"], "exception");
    for (const auto& a : events[0]["attributes"])
        out[a["key"]] = a["value"]["stringValue"];
    return out;
}

// A 503's body is never decoded, so the exception names the status and the request id of the
// last attempt only, whatever code the server sent.
TEST_F(TelemetryE2E, AnApi503IsAFailureWithTheLastRequestId) {
    sim_->addFault("GET /api/v3/publications/* status=503 retry-after=0 code=maintenance");
    auto run = traced({"publications", "get", "5"});
    EXPECT_EQ(run.exitCode, 1);

    auto root = rootSpan();
    EXPECT_EQ(root["name"], "shelvora publications get");
    EXPECT_EQ(attribute(root, "shelvora.error_class"), R"("api_503")");
    // Attributes are compared as JSON text. OTLP's JSON form writes 64-bit integers as strings,
    // hence the quotes around 1, while booleans such as shelvora.cancelled are bare.
    EXPECT_EQ(attribute(root, "shelvora.exit_code"), R"("1")");
    // Code 2 is the error status in OTLP.
    EXPECT_EQ(root["status"], Json::parse(R"({"message":"api_503","code":2})"));
    auto sent = apiRequests();
    // Fatal on purpose, because back() below needs at least one request.
    ASSERT_FALSE(sent.empty());
    const std::string lastId = headerOf(sent.back(), "X-Request-Id");
    auto event = exceptionOf(root);
    EXPECT_EQ(event["exception.type"], "shelvora::apierr::APIError");
    EXPECT_EQ(event["exception.message"], "HTTP 503 (request id: " + lastId + ")");

    // Every attempt failed on the server's side and says so.
    auto attempts = spansOf("shelvora/client");
    // Each request sent has its own client span, so retries must be neither merged nor dropped.
    EXPECT_EQ(attempts.size(), sent.size());
    for (const auto& span : attempts) {
        EXPECT_EQ(attribute(span, "http.response.status_code"), R"("503")");
        EXPECT_EQ(span["status"], Json::parse(R"({"message":"HTTP 503","code":2})"));
        EXPECT_EQ(exceptionOf(span)["exception.message"], "HTTP 503");
        // tenantsim echoes the id it was sent, which adds nothing.
        EXPECT_EQ(attribute(span, "shelvora.response_request_id"), "");
    }
}

TEST_F(TelemetryE2E, AUsageErrorIsNoFailureAndSendsNoException) {
    auto run = traced({"publications", "list", "--page-size", "many"});
    EXPECT_EQ(run.exitCode, 2);
    auto root = rootSpan();
    EXPECT_EQ(root["name"], "shelvora publications list");
    EXPECT_EQ(attribute(root, "shelvora.error_class"), R"("usage")");
    EXPECT_EQ(attribute(root, "shelvora.exit_code"), R"("2")");
    // The run exits with 2 and has an error class, yet it counts as the user's mistake and not as
    // a failure of the program.
    EXPECT_FALSE(root.contains("events"));
    EXPECT_FALSE(root.contains("status"));
    // The rejected argument is user input, so its text may not turn up anywhere in what was
    // exported.
    EXPECT_EQ(sink().dump().find("many"), std::string::npos);
}

// The answer never comes, so the interrupt lands while the request is in flight.
TEST_F(TelemetryE2E, CtrlCMarksTheRunAndTheInterruptedAttemptAsCancelled) {
    sim_->addFault("GET /api/v3/publications/* latency=30000");
    auto cli = onTerminal({"publications", "get", "5", "--debug"});
    // The --debug trace line shows that the request has been started. A signal sent before that
    // could end the run without any attempt span to check.
    ASSERT_TRUE(cli->readUntil(
        [](const std::string& out) { return out.find("> GET /api/v3/") != std::string::npos; }));
    cli->signal(SIGINT);
    auto r = cli->finish();
    EXPECT_EQ(r.exitCode, 1) << r.out;

    auto root = rootSpan();
    EXPECT_EQ(attribute(root, "shelvora.error_class"), R"("cancelled")");
    EXPECT_EQ(attribute(root, "shelvora.cancelled"), "true");
    EXPECT_FALSE(root.contains("status"));
    EXPECT_FALSE(root.contains("events"));
    auto attempts = spansOf("shelvora/client");
    // One span also proves that a cancelled attempt is not retried. The check is fatal because
    // attempts[0] is read next.
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attribute(attempts[0], "shelvora.cancelled"), "true");
    // No response arrived, so there is no status code to report.
    EXPECT_EQ(attribute(attempts[0], "http.response.status_code"), "");
    EXPECT_FALSE(attempts[0].contains("status"));
}

TEST_F(TelemetryE2E, ADeclinedConfirmationIsCancelledButSucceeds) {
    auto cli = onTerminal({"publications", "delete", "5"});
    ASSERT_TRUE(cli->readUntil(
        [](const std::string& out) { return out.find("[y/N]: ") != std::string::npos; }));
    cli->writeStdin("n\n");
    auto r = cli->finish();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("aborted"), std::string::npos) << r.out;

    auto root = rootSpan();
    EXPECT_EQ(root["name"], "shelvora publications delete");
    // An error class alone does not mean a failed run: this one is set although the exit code is
    // 0.
    EXPECT_EQ(attribute(root, "shelvora.error_class"), R"("confirm_aborted")");
    EXPECT_EQ(attribute(root, "shelvora.cancelled"), "true");
    EXPECT_EQ(attribute(root, "shelvora.exit_code"), R"("0")");
    EXPECT_FALSE(root.contains("status"));
    // The prompt comes before any API call, so declining it leaves the tenant untouched.
    EXPECT_TRUE(apiRequests().empty());
}

// The notice goes to a person: on a terminal, the first traced run only; through pipes never,
// and then it is still owed to the next run on a terminal.
TEST_F(TelemetryE2E, TheNoticeIsShownOnceAndOnlyOnATerminal) {
    const std::string firstLine = "shelvora sends anonymous usage telemetry";
    const auto marker = home_.path() / ".config/shelvora/telemetry-notice";

    auto piped = traced({"version"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // The marker file records that the notice was shown. Writing it on a piped run would silence
    // the notice before anyone had seen it.
    EXPECT_FALSE(std::filesystem::exists(marker));

    // A run that opted out prints no notice even on a terminal, and must not use it up either: the
    // next run still has to show it.
    auto env = tracedEnv();
    env["DO_NOT_TRACK"] = "1";
    ChildProcess off(ShelvoraBinary(), {"version"}, env, 100, true);
    auto offRun = off.finish();
    EXPECT_EQ(offRun.out.find(firstLine), std::string::npos) << offRun.out;

    auto first = onTerminal({"version"})->finish();
    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_NE(first.out.find(firstLine), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("This notice is shown once.\n"), std::string::npos) << first.out;
    EXPECT_TRUE(std::filesystem::exists(marker));

    auto second = onTerminal({"version"})->finish();
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_EQ(second.out.find(firstLine), std::string::npos) << second.out;
}

}  // namespace
}  // namespace shelvora::testing

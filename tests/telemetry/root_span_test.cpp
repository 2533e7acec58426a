#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "apierr/apierr.hpp"
#include "support/span_recorder.hpp"
#include "telemetry/fault_guard.hpp"
#include "telemetry/telemetry.hpp"
#include "tracing/batch_processor.hpp"
#include "tracing/otlp_json.hpp"

// Outside any anonymous namespace, so the stack trace can name it.
namespace shelvora_crash_site {
[[gnu::noinline]] void throwFromCommand() {
    throw std::runtime_error("boom at https://user:pw@acme.shelvora.app/api/v3/users/7?q=x");
}
}  // namespace shelvora_crash_site

namespace shelvora::telemetry {
namespace {

using testing::Attr;
using testing::RecordedTracing;
using tracing::AttributeValue;

class RootSpans : public ::testing::Test {
  protected:
    // Runs one traced command that ends with `outcome` and returns its root span.
    tracing::SpanData finish(const std::optional<std::string>& path, const core::Status& outcome,
                             bool cancelled) {
        auto [ctx, root] = startRootSpan(core::Context::Background(), &handle_);
        EXPECT_TRUE(root->span().recording());
        finishRootSpan(*root, path, outcome, cancelled);
        auto spans = tracing_.spans();
        EXPECT_EQ(spans.size(), 1u);
        return spans.back();
    }

    RecordedTracing tracing_;
    std::ostringstream err_;
    FlushHandle handle_{tracing_.provider, nullptr, err_};
};

core::Status failing(core::Error err) {
    return core::Fail(std::move(err));
}

TEST_F(RootSpans, ASuccessfulRunIsNamedByItsCommandPath) {
    auto span = finish("shelvora publications list", {}, false);
    EXPECT_EQ(span.scope, "shelvora");
    EXPECT_EQ(span.name, "shelvora publications list");
    tracing::Attributes want{{"appsignal.action_name", std::string("shelvora publications list")},
                             {"shelvora.exit_code", std::int64_t{0}},
                             {"shelvora.error_class", std::string("ok")}};
    EXPECT_EQ(span.attributes, want);
    EXPECT_TRUE(span.events.empty());
    EXPECT_EQ(span.status, tracing::StatusCode::Unset);
}

TEST_F(RootSpans, AnApi404IsNoFailureOfTheRun) {
    apierr::APIError e;
    e.Status = 404;
    auto span = finish("shelvora publications get", failing(apierr::MakeAPIError(e)), false);
    EXPECT_EQ(*Attr(span.attributes, "shelvora.error_class"), AttributeValue("api_404"));
    EXPECT_EQ(*Attr(span.attributes, "shelvora.exit_code"), AttributeValue(std::int64_t{1}));
    EXPECT_TRUE(span.events.empty());
    EXPECT_EQ(span.status, tracing::StatusCode::Unset);
}

TEST_F(RootSpans, AnApi503IsAFailureWithItsCodeAndRequestId) {
    apierr::APIError e;
    e.Status = 503;
    e.Code = "maintenance";
    e.RequestID = "R";
    auto span = finish("shelvora users list", failing(apierr::MakeAPIError(e)), false);
    EXPECT_EQ(*Attr(span.attributes, "shelvora.error_class"), AttributeValue("api_503"));
    ASSERT_EQ(span.events.size(), 1u);
    EXPECT_EQ(span.events[0].name, "exception");
    tracing::Attributes want{
        {"exception.type", std::string("shelvora::apierr::APIError")},
        {"exception.message", std::string("HTTP 503 maintenance (request id: R)")}};
    EXPECT_EQ(span.events[0].attributes, want);
    EXPECT_EQ(span.status, tracing::StatusCode::Error);
    EXPECT_EQ(span.statusMessage, "api_503");
}

TEST_F(RootSpans, OutcomesThatAreNotFailures) {
    struct Case {
        const char* name;
        core::Status outcome;
        bool cancelled;
        std::string errorClass;
        std::int64_t exitCode;
        bool markedCancelled;
    };
    const Case cases[] = {
        {"usage error", failing(apierr::NewUsageError(core::Error("bad flag"))), false, "usage", 2,
         false},
        {"declined confirmation", failing(apierr::ErrAborted()), false, "confirm_aborted", 0, true},
        {"interrupted list", failing(apierr::NewNetworkError(core::ErrCanceled())), true,
         "cancelled", 1, true},
    };
    for (const auto& c : cases) {
        RecordedTracing tracing;
        FlushHandle handle(tracing.provider, nullptr, err_);
        auto [ctx, root] = startRootSpan(core::Context::Background(), &handle);
        finishRootSpan(*root, "shelvora x", c.outcome, c.cancelled);
        auto span = tracing.spans().at(0);
        EXPECT_EQ(*Attr(span.attributes, "shelvora.error_class"), AttributeValue(c.errorClass))
            << c.name;
        EXPECT_EQ(*Attr(span.attributes, "shelvora.exit_code"), AttributeValue(c.exitCode))
            << c.name;
        const auto* cancelledAttr = Attr(span.attributes, "shelvora.cancelled");
        EXPECT_EQ(cancelledAttr != nullptr, c.markedCancelled) << c.name;
        if (cancelledAttr != nullptr) {
            EXPECT_EQ(*cancelledAttr, AttributeValue(true)) << c.name;
        }
        EXPECT_TRUE(span.events.empty()) << c.name;
        EXPECT_EQ(span.status, tracing::StatusCode::Unset) << c.name;
    }
}

TEST_F(RootSpans, NoCommandFoundKeepsTheProgramName) {
    auto span = finish(std::nullopt, failing(core::Error("accepts 1 arg(s), received 0")), false);
    EXPECT_EQ(span.name, "shelvora");
    EXPECT_EQ(*Attr(span.attributes, "appsignal.action_name"), AttributeValue("shelvora"));
    ASSERT_EQ(span.events.size(), 1u);
    EXPECT_EQ(*Attr(span.events[0].attributes, "exception.message"),
              AttributeValue("shelvora::core::Error"));
}

TEST_F(RootSpans, WithoutAHandleTheRootSpanRecordsNothing) {
    auto [ctx, root] = startRootSpan(core::Context::Background(), nullptr);
    EXPECT_FALSE(root->span().recording());
    finishRootSpan(*root, "shelvora version", {}, false);
    flushTelemetry(ctx, nullptr);
}

// Writes each export's JSON to standard error, where the death test can read it.
class stderrExporter final : public tracing::SpanExporter {
  public:
    core::Status exportSpans(const core::Context&,
                             const std::vector<tracing::SpanData>& spans) override {
        std::cerr << "EXPORT " << tracing::EncodeTraces({}, spans) << '\n';
        return {};
    }
};

void crashInsideGuard() {
    auto provider = std::make_shared<tracing::TracerProvider>(
        std::make_unique<tracing::BatchSpanProcessor>(std::make_unique<stderrExporter>()));
    std::ostringstream err;
    FlushHandle handle(provider, nullptr, err);
    auto [ctx, root] = startRootSpan(core::Context::Background(), &handle);
    FaultGuard guard(*root, [&] { flushTelemetry(ctx, &handle); });
    // The death test catches what its statement throws; on a thread of its own the exception
    // finds no handler at all, as in the real process.
    std::thread([] { shelvora_crash_site::throwFromCommand(); }).join();
}

TEST(CrashPath, RecordsThePanicWithItsStackFlushesAndStillDies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crashInsideGuard(), ::testing::KilledBySignal(SIGABRT),
                "EXPORT .*\"name\":\"shelvora\".*"
                "\"key\":\"appsignal.action_name\",\"value\":\\{\"stringValue\":\"shelvora\"\\}.*"
                "\"name\":\"exception\".*"
                "\"key\":\"exception.type\",\"value\":\\{\"stringValue\":\"panic\"\\}.*"
                "\"stringValue\":\"panic: boom at https://acme.shelvora.app/\\[redacted\\]\"\\}.*"
                "\"key\":\"exception.stacktrace\",\"value\":\\{\"stringValue\":\"#0 "
                "[^\"]*shelvora_crash_site::throwFromCommand\\(\\)[^\"]*\"\\}.*"
                "\"status\":\\{\"message\":\"panic\",\"code\":2\\}.*"
                "terminate called after throwing an instance of 'std::runtime_error'");
}

TEST(CrashPath, TheCrashedSpanCarriesNoExitCodeOrClass) {
    RecordedTracing tracing;
    std::ostringstream err;
    FlushHandle handle(tracing.provider, nullptr, err);
    auto [ctx, root] = startRootSpan(core::Context::Background(), &handle);
    root->recordFault("bad", "#0 frame\n");
    auto span = tracing.spans().at(0);
    EXPECT_EQ(span.name, "shelvora");
    tracing::Attributes want{{"appsignal.action_name", std::string("shelvora")}};
    EXPECT_EQ(span.attributes, want);
    tracing::Attributes event{{"exception.type", std::string("panic")},
                              {"exception.message", std::string("panic: bad")},
                              {"exception.stacktrace", std::string("#0 frame\n")}};
    EXPECT_EQ(span.events.at(0).attributes, event);
}

TEST(CrashPath, TheGuardPutsThePreviousHandlerBack) {
    auto before = std::get_terminate();
    {
        RecordedTracing tracing;
        std::ostringstream err;
        FlushHandle handle(tracing.provider, nullptr, err);
        auto [ctx, root] = startRootSpan(core::Context::Background(), &handle);
        FaultGuard guard(*root, {});
        EXPECT_NE(std::get_terminate(), before);
    }
    EXPECT_EQ(std::get_terminate(), before);
}

}  // namespace
}  // namespace shelvora::telemetry

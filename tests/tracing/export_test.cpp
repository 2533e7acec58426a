/*
 * Tests the way of finished spans out of the process: the exporter that posts them, the batch
 * processor that feeds it from a background thread, and the reading of target and headers from the
 * environment. Real loopback sockets stand in for the collector, one that answers, one that stays
 * silent and one that refuses. The exporter tests call it directly and look at its result, while
 * the processor tests hand over spans with onEnd() and see failures through the onError callback.
 * The environment tests need no network.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "client/curl_transport.hpp"
#include "core/env.hpp"
#include "tracing/batch_processor.hpp"
#include "tracing/otlp_http.hpp"
#include "tracing/tracer.hpp"

namespace shelvora::tracing {
namespace {

using namespace std::chrono_literals;

// An OTLP/HTTP collector on loopback that keeps what it receives.
class Collector {
  public:
    struct Received {
        std::string contentType;
        std::string authorization;
        std::string body;
    };

    // The given status is the answer to each request; 200 accepts, and a test passes another one
    // to play a failing collector.
    explicit Collector(int status = 200) {
        // One request per connection, so stopping never waits for an idle kept-alive one.
        server_.set_keep_alive_max_count(1);
        server_.Post("/v1/traces",
                     [this, status](const httplib::Request& req, httplib::Response& res) {
                         // Handlers run on the server's own threads while the test reads through
                         // received(), so both sides take the lock.
                         std::lock_guard lock(mu_);
                         // Recorded before the answer goes out, so once an export has returned
                         // with an answer its request is already visible in received().
                         received_.push_back({req.get_header_value("Content-Type"),
                                              req.get_header_value("Authorization"), req.body});
                         res.status = status;
                         res.set_content("{}", "application/json");
                     });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the server is really running, so that a stop() in the destructor has
        // something to stop and the join can end.
        while (!server_.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~Collector() {
        // Stopping makes listen_after_bind() return, which lets the join finish. Both happen
        // before the members are destroyed, as the thread and the handler use them.
        server_.stop();
        thread_.join();
    }
    std::string endpoint() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/v1/traces";
    }
    std::vector<Received> received() {
        // Returns a copy made under the lock, so the caller can inspect it while further requests
        // arrive.
        std::lock_guard lock(mu_);
        return received_;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mu_;
    std::vector<Received> received_;
};

// A port that takes connections and the request but never answers: the kernel completes
// the handshake for a listening socket even though nobody accepts.
class SilentPort {
  public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so bind() picks a free one and getsockname() below reads back
        // which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    std::string endpoint() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/v1/traces";
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port nobody listens on: connections are refused at once.
std::string refusedEndpoint() {
    // Binding finds a free port and closing gives it back without ever listening, so a connection
    // to that number is refused as long as nothing else takes it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v1/traces";
}

SpanData oneSpan(const std::string& name) {
    SpanData s;
    s.scope = "shelvora";
    // Fixed, non-zero ids, the same for each call; tests tell these spans apart by name.
    s.context = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                 {1, 2, 3, 4, 5, 6, 7, 8},
                 kSampled,
                 ""};
    s.name = name;
    return s;
}

// Gives the exporter tests one curl transport to share, with an empty environment behind it, so
// settings of the machine running the tests do not come in through env_.
class Export : public ::testing::Test {
  protected:
    std::unique_ptr<OtlpHttpExporter> exporter(const std::string& endpoint,
                                               HeaderList headers = {}) {
        return std::make_unique<OtlpHttpExporter>(OtlpHttpOptions{
            .transport = transport_,
            .endpoint = endpoint,
            .headers = std::move(headers),
            .resource = {{"service.name", std::string("shelvora-cli")}},
            .timeout = 2000ms,
        });
    }

    // Declared before the transport, which is constructed from it; members are initialised in
    // declaration order.
    core::MapEnv env_;
    std::shared_ptr<client::CurlTransport> transport_ =
        std::make_shared<client::CurlTransport>(env_);
};

TEST_F(Export, PostsOneJsonRequestWithTheConfiguredHeaders) {
    Collector collector;
    auto e = exporter(collector.endpoint(), {{"Authorization", "Bearer collector-key"}});
    // Two spans in one call have to arrive as one request with both in the same scope group, since
    // oneSpan() gives them the same scope.
    ASSERT_TRUE(e->exportSpans(core::Context::Background(), {oneSpan("a"), oneSpan("b")}));
    auto got = collector.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].contentType, "application/json");
    EXPECT_EQ(got[0].authorization, "Bearer collector-key");
    auto body = nlohmann::json::parse(got[0].body);
    EXPECT_EQ(body["resourceSpans"][0]["scopeSpans"][0]["spans"].size(), 2u);
    EXPECT_EQ(body["resourceSpans"][0]["resource"]["attributes"][0]["key"], "service.name");
    // Nothing to send: no request at all.
    ASSERT_TRUE(e->exportSpans(core::Context::Background(), {}));
    EXPECT_EQ(collector.received().size(), 1u);
}

TEST_F(Export, ARefusedExportIsAnErrorAndIsNotRetried) {
    Collector collector(503);
    auto e = exporter(collector.endpoint());
    auto st = e->exportSpans(core::Context::Background(), {oneSpan("a")});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "export traces: collector answered 503 Service Unavailable");
    // One request shows that the exporter itself does not try again, even for a 503, which clients
    // often treat as temporary.
    EXPECT_EQ(collector.received().size(), 1u);
}

// A collector that never answers would hold the export for good without its limit; how long
// the limit is, bench/startup.sh measures.
TEST_F(Export, EachExportEndsWithinItsTimeLimit) {
    SilentPort slow;
    // Two ways to fail: the silent port uses up the 2000ms limit, the refused one fails while
    // connecting. Both have to come back as an error with the same prefix.
    for (const auto& endpoint : {slow.endpoint(), refusedEndpoint()}) {
        auto e = exporter(endpoint);
        auto st = e->exportSpans(core::Context::Background(), {oneSpan("a")});
        ASSERT_FALSE(st) << endpoint;
        EXPECT_TRUE(st.error().text().starts_with("export traces: ")) << st.error().text();
    }
}

TEST_F(Export, BatchesGoOutFromTheBackgroundThreadAndAtShutdown) {
    Collector collector;
    BatchOptions options;
    options.maxBatch = 2;
    BatchSpanProcessor processor(exporter(collector.endpoint()), options);
    processor.onEnd(oneSpan("1"));
    processor.onEnd(oneSpan("2"));  // a full batch leaves at once
    // The export happens on another thread, so poll for up to 200 times 10ms, two seconds, and
    // stop as soon as something arrives.
    for (int i = 0; i < 200 && collector.received().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(collector.received().size(), 1u);
    // One span does not fill a batch of two, so it is still waiting when shutdown() is called and
    // has to be flushed by it.
    processor.onEnd(oneSpan("3"));
    auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), 2s);
    processor.shutdown(ctx);
    auto got = collector.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_THAT(got[1].body, ::testing::HasSubstr(R"("name":"3")"));
    processor.onEnd(oneSpan("after"));  // ignored once stopped
    EXPECT_EQ(collector.received().size(), 2u);
}

TEST_F(Export, ShutdownGivesUpWhenItsTimeRunsOutAndReportsTheFailure) {
    SilentPort slow;
    // Declared before the processor, and so destroyed after it, because the callback refers to
    // both the list and the mutex.
    std::vector<std::string> errors;
    std::mutex mu;
    BatchOptions options;
    options.onError = [&](const core::Error& err) {
        // The callback may run on the processor's thread, so the list is guarded here and where
        // the test reads it.
        std::lock_guard lock(mu);
        errors.push_back(err.text());
    };
    BatchSpanProcessor processor(exporter(slow.endpoint()), options);
    processor.onEnd(oneSpan("1"));
    // Much shorter than the exporter's own 2000ms, so shutdown has to cut off the running export.
    // The failure must still be reported exactly once.
    auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), 300ms);
    processor.shutdown(ctx);
    std::lock_guard lock(mu);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("export traces: ")) << errors[0];
}

TEST_F(Export, ACancelledShutdownStopsAtOnce) {
    SilentPort slow;
    std::vector<std::string> errors;
    BatchOptions options;
    options.onError = [&](const core::Error& err) { errors.push_back(err.text()); };
    BatchSpanProcessor processor(exporter(slow.endpoint()), options);
    processor.onEnd(oneSpan("1"));
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    // The capture gives the thread its own copy of the cancel function. The delay lets shutdown()
    // get into its wait before the cancellation comes.
    std::thread canceller([c = cancel] {
        std::this_thread::sleep_for(200ms);
        c();
    });
    // Returns only because of the cancellation: the collector never answers.
    processor.shutdown(ctx);
    canceller.join();
    ASSERT_EQ(errors.size(), 1u);
    // The text tells a cancellation from a timeout, so this fails if the exporter's time limit was
    // what ended the wait.
    EXPECT_EQ(errors[0], "export traces: context canceled");
}

TEST(ExportTarget, ComesFromTheStandardEnvironmentSettings) {
    struct Case {
        std::map<std::string, std::string, std::less<>> env;
        std::string endpoint;
    };
    // With nothing set the local default applies. The general endpoint is a base to which
    // /v1/traces is added, without doubling a trailing slash. The traces endpoint is taken as it
    // stands and wins over the general one.
    const Case cases[] = {
        {{}, "http://localhost:4318/v1/traces"},
        {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318"}},
         "http://collector:4318/v1/traces"},
        {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "https://collector/base/"}},
         "https://collector/base/v1/traces"},
        {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://ignored:4318"},
          {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://traces:9999/custom"}},
         "http://traces:9999/custom"},
    };
    for (const auto& c : cases) {
        core::MapEnv env(c.env);
        auto target = TargetFromEnvironment(env, {});
        ASSERT_TRUE(target) << target.error().text();
        EXPECT_EQ(target->endpoint, c.endpoint);
    }
    // In turn a scheme other than http or https, an address without a scheme, and a URL without a
    // host.
    for (const char* bad : {"ftp://collector/v1/traces", "collector:4318", "http:///v1/traces"}) {
        core::MapEnv env;
        env.set("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", bad);
        EXPECT_FALSE(TargetFromEnvironment(env, {})) << bad;
    }
}

TEST(ExportTarget, HeadersArePercentDecodedAndMalformedEntriesReported) {
    core::MapEnv env;
    // Entries are split at commas before decoding, so the %2C in the first value stays part of it:
    // " a%20b%2Cc " becomes "a b,c" after trimming. Names are decoded too, which turns Trace%2DTag
    // into Trace-Tag. The empty entries at the end are skipped without a report.
    env.set("OTEL_EXPORTER_OTLP_HEADERS",
            " api-key = a%20b%2Cc , novalue, =x, bad=%zz,Trace%2DTag=1,,");
    std::vector<std::string> errors;
    auto target =
        TargetFromEnvironment(env, [&](const core::Error& err) { errors.push_back(err.text()); });
    // Bad entries do not fail the call; the good ones are kept and the others reported, in the
    // order they were written.
    ASSERT_TRUE(target);
    HeaderList want{{"api-key", "a b,c"}, {"Trace-Tag", "1"}};
    EXPECT_EQ(target->headers, want);
    std::vector<std::string> wantErrors{
        R"(OTEL_EXPORTER_OTLP_HEADERS: ignoring malformed entry "novalue")",
        R"(OTEL_EXPORTER_OTLP_HEADERS: ignoring malformed entry "=x")",
        R"(OTEL_EXPORTER_OTLP_HEADERS: ignoring malformed entry "bad=%zz")",
    };
    EXPECT_EQ(errors, wantErrors);
}

}  // namespace
}  // namespace shelvora::tracing

/*
 * Runs the curl-based transport over real loopback connections. The fixture starts an HTTP server
 * with routes that echo, fail, send large bodies or hang, while the fault tests use a raw server
 * whose handler writes bytes or resets the socket itself. Most requests go straight through
 * RoundTrip; a few go through Client to see how transport failures turn into typed errors. Proxies
 * have to be ruled out through no_proxy before a request is sent, and a hanging handler must be
 * released before the fixture can shut its server down.
 */
#include "client/curl_transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "apierr/apierr.hpp"
#include "client/client.hpp"
#include "client/raw_server.hpp"

namespace shelvora::client {
namespace {

using namespace std::chrono_literals;

// A local HTTP server whose /hang handler holds its answer until the test ends.
class CurlTransportTest : public ::testing::Test {
  protected:
    // Routes are registered before the server thread starts. The port is bound first and then
    // served from that thread; the final loop waits until the server runs, so no test connects too
    // early.
    void SetUp() override {
        // A proxy from the environment would capture loopback traffic.
        ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
        // Small answers leave at once instead of waiting to be merged with later data.
        server_.set_tcp_nodelay(true);
        // Reports what arrived on the wire. An absent header reads as an empty string, so
        // "chunked=" with nothing after it means that no Transfer-Encoding was sent.
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("length=" + req.get_header_value("Content-Length") +
                                " got=" + std::to_string(req.body.size()) +
                                " chunked=" + req.get_header_value("Transfer-Encoding") +
                                " expect=" + req.get_header_value("Expect") +
                                " type=" + req.get_header_value("Content-Type"),
                            "text/plain");
        });
        // Answers with the client's own port, which identifies the TCP connection.
        server_.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(300'000, 'x'), "application/octet-stream");
        });
        server_.Get("/huge-error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            // NOLINTNEXTLINE(bugprone-string-constructor): past the transport's bound
            res.set_content(std::string(10'000'000, 'e'), "text/html");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(R"({"error":{"code":"not_found","message":"gone"}})",
                            "application/json");
        });
        server_.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mu_);
            // The predicate is tested before waiting, so a request that arrives after the release
            // returns at once. The 30 s cap keeps a forgotten release from blocking the worker
            // forever.
            cv_.wait_for(lock, 30s, [this] { return released_; });
            res.set_content("late", "text/plain");
        });
        // The system picks a free port, so parallel test runs do not collide.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        // Closing our pooled connections lets the server's keep-alive workers end at once.
        transport_.reset();
        {
            // The flag changes under the mutex: otherwise a handler could test it, miss the
            // notification and then sleep on until its time limit.
            std::lock_guard lock(mu_);
            released_ = true;
        }
        cv_.notify_all();
        // Stopping ends the listen call in the thread, without which join() would not return. The
        // join itself is needed because destroying a joinable thread terminates the program.
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    http::Request get(const std::string& path) const {
        http::Request r;
        r.url = url(path);
        return r;
    }

    // Declared before transport_, whose initializer uses it; members are initialized in
    // declaration order.
    core::MapEnv env_;
    std::unique_ptr<CurlTransport> transport_ = std::make_unique<CurlTransport>(env_);

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
};

// Makes a body of the given number of 'a' bytes that is produced on demand. The length is also
// announced with the body, apart from the producer, so a test can change the announcement without
// changing what is produced.
http::Body countingStream(std::uint64_t length) {
    return http::Body::FromStream(
        [length]() -> core::Result<http::BodyProducer> {
            // Created anew at each opening, so a body that is opened again starts from its first
            // byte. Copies of one producer share the count through the pointer.
            auto left = std::make_shared<std::uint64_t>(length);
            return http::BodyProducer(
                [left](char* buf, std::size_t cap) -> core::Result<std::size_t> {
                    // Small uneven pieces, as a multipart generator would hand them out.
                    auto n = static_cast<std::size_t>(std::min<std::uint64_t>({*left, cap, 777}));
                    std::fill_n(buf, n, 'a');
                    *left -= n;
                    // Once nothing is left this returns 0, which marks the end. A body of 1000
                    // bytes comes as 777, 223 and then 0, given a buffer of at least 777 bytes.
                    return n;
                });
        },
        length);
}

// The streamed body is 2^20 + 7 bytes, just over 1 MiB. For a POST of that size libcurl can add an
// Expect header by itself, and it can supply a form Content-Type as well; the empty "expect=" and
// "type=" show that neither was sent. An absent body still announces a length of 0.
TEST_F(CurlTransportTest, BodiesGoOutWithTheirExactLengthNeverChunked) {
    struct Case {
        const char* name;
        http::Body body;
        std::string want;
    };
    const Case cases[] = {
        {"streamed", countingStream(1'048'583), "length=1048583 got=1048583"},
        {"streamed, empty", countingStream(0), "length=0 got=0"},
        {"from memory", http::Body::FromBytes(R"({"a":1})"), "length=7 got=7"},
        {"none", http::Body::None(), "length=0 got=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get("/echo");
        request.method = "POST";
        request.body = c.body;
        auto response = transport_->RoundTrip(request);
        ASSERT_TRUE(response) << response.error().text();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.want + " chunked= expect= type=");
    }
}

TEST_F(CurlTransportTest, StreamShorterThanAnnouncedFailsTheRequest) {
    auto request = get("/echo");
    request.method = "POST";
    request.body = countingStream(10);
    // The producer still stops after 10 bytes. The request must fail then, since the server would
    // go on waiting for the other 10.
    request.body.length = 20;
    auto response = transport_->RoundTrip(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(),
              "send request body: request body ended after 10 of 20 bytes");
}

TEST_F(CurlTransportTest, ResponsesAreBufferedOrStreamedIntoTheSink) {
    auto request = get("/big");
    std::size_t received = 0;
    // Chunk sizes are up to the transport, so only their sum is checked. Returning an empty status
    // lets the transfer go on.
    request.sink = [&received](std::string_view chunk) -> core::Status {
        received += chunk.size();
        return {};
    };
    auto response = transport_->RoundTrip(request);
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(received, 300'000u);
    // What went into the sink is not buffered a second time in the response.
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(response->protocol, "HTTP/1.1");
    EXPECT_EQ(response->headers.get("content-type"), "application/octet-stream");

    // An error answer stays readable for the caller instead of landing in the sink.
    auto missing = get("/missing");
    missing.sink = request.sink;
    auto notFound = transport_->RoundTrip(missing);
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->status, 404);
    EXPECT_EQ(notFound->reason, "Not Found");
    EXPECT_THAT(notFound->body, ::testing::HasSubstr("not_found"));
    // Both requests share one sink and counter, so an unchanged total proves that nothing of the
    // 404 body reached it.
    EXPECT_EQ(received, 300'000u);
}

TEST_F(CurlTransportTest, ErrorBodiesAreKeptOnlyUpToTheirBound) {
    auto request = get("/huge-error");
    auto response = transport_->RoundTrip(request);
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->status, 500);
    // Of the 10,000,000 bytes sent, the first 2^20 = 1,048,576 are kept.
    EXPECT_EQ(response->body, std::string(1u << 20, 'e'));
    // Cutting an error body at the bound is not itself an error, unlike a connection that breaks
    // off.
    EXPECT_FALSE(response->bodyError) << response->bodyError->text();
    // Reserved from the announced length, but only up to the bound.
    EXPECT_LT(response->body.capacity(), 2u << 20);

    // A large body of a successful answer is not cut.
    auto big = get("/big");
    auto whole = transport_->RoundTrip(big);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(whole->body.size(), 300'000u);
}

// The server reports the client's port. Two equal answers mean that the second request travelled
// over the first one's connection, as a new connection would normally get another port.
TEST_F(CurlTransportTest, ConnectionsAreReused) {
    auto first = get("/port");
    auto second = get("/port");
    auto a = transport_->RoundTrip(first);
    auto b = transport_->RoundTrip(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->body, b->body);
}

// Four threads with ten requests apiece must give 40 good answers. The threads only count, through
// an atomic, and the check is made after all of them have been joined.
TEST_F(CurlTransportTest, ThreadsShareOneTransport) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, &ok] {
            for (int i = 0; i < 10; ++i) {
                auto request = get("/port");
                auto response = transport_->RoundTrip(request);
                if (response && response->status == 200)
                    ++ok;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 40);
}

TEST_F(CurlTransportTest, TrustStoreComesFromSSLCertFile) {
    core::MapEnv env;
    env.set("SSL_CERT_FILE", "/nonexistent/shelvora-test-ca.pem");
    // Needs a transport of its own, because the fixture's was built from an environment without
    // this variable.
    CurlTransport transport(env);
    http::Request request;
    // Our plain server: the trust store is loaded before any TLS byte is exchanged.
    request.url = "https" + url("/port").substr(4);
    auto response = transport.RoundTrip(request);
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().text(), ::testing::HasSubstr("/nonexistent/shelvora-test-ca.pem"))
        << response.error().text();
}

TEST_F(CurlTransportTest, CancellationEndsAHangingRequestPromptly) {
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    auto request = get("/hang");
    request.context = ctx;
    // The thread holds its own copy of the cancel function. The 100 ms give the request time to
    // reach the hanging handler, so that a transfer in progress is interrupted.
    std::thread interrupter([stop = cancel] {
        std::this_thread::sleep_for(100ms);
        stop();
    });
    auto start = std::chrono::steady_clock::now();
    auto response = transport_->RoundTrip(request);
    // Joins before the assertions: a failed ASSERT leaves the function, and destroying a thread
    // that is still joinable would terminate the program.
    interrupter.join();
    ASSERT_FALSE(response);
    EXPECT_TRUE(core::Is(response.error(), core::ErrCanceled()));
    // The handler would hold its answer for up to 30 s, so ending within 5 s shows that the
    // cancellation did it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The retry count is left at its default, so it is the cancellation that must keep the client from
// trying again. The error has to satisfy two checks: it is a NetworkError, and Is still finds the
// cancellation underneath.
TEST_F(CurlTransportTest, InterruptEndsAClientCallWithoutRetrying) {
    Options options;
    options.BaseURL = url("");
    options.Env = &env_;
    auto client = Client::New(options);
    ASSERT_TRUE(client);
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    std::thread interrupter([stop = cancel] {
        std::this_thread::sleep_for(100ms);
        stop();
    });
    auto start = std::chrono::steady_clock::now();
    auto outcome = client->Get(ctx, "/hang", {});
    interrupter.join();
    ASSERT_FALSE(outcome);
    EXPECT_NE(core::As<apierr::NetworkError>(outcome.error()), nullptr);
    EXPECT_TRUE(core::Is(outcome.error(), core::ErrCanceled()));
    EXPECT_EQ(outcome.error().text(),
              "network error: Get \"" + url("/hang") + "\": context canceled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Two separate limits are tried on the same handler. A deadline in the context must be
// recognizable as ErrDeadlineExceeded, while the request's own timeout is recognized by its text.
TEST_F(CurlTransportTest, DeadlineAndTimeLimitEndAHangingRequest) {
    auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), 100ms);
    auto request = get("/hang");
    request.context = ctx;
    auto response = transport_->RoundTrip(request);
    // Called before the assertion, which may leave the test early.
    cancel();
    ASSERT_FALSE(response);
    EXPECT_TRUE(core::Is(response.error(), core::ErrDeadlineExceeded()));

    auto limited = get("/hang");
    limited.timeout = 100ms;
    auto timedOut = transport_->RoundTrip(limited);
    ASSERT_FALSE(timedOut);
    EXPECT_THAT(timedOut.error().text(), ::testing::HasSubstr("timed out"))
        << timedOut.error().text();
}

TEST_F(CurlTransportTest, HeaderInjectionIsRefusedBeforeSending) {
    auto request = get("/port");
    // Sent as it stands, the line break would end X-Note and make "Evil: 1" a header of its own.
    request.headers.set("X-Note", "a\r\nEvil: 1");
    auto response = transport_->RoundTrip(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "invalid header field value for \"X-Note\"");
}

// What has arrived decides the form of the outcome. Without any answer the result is an error;
// once the headers are in, it is a response that keeps the partial body and describes the break in
// bodyError.
TEST(CurlTransportFaults, BrokenAnswersBecomeErrorsNotCrashes) {
    ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    core::MapEnv env;
    CurlTransport transport(env);
    struct Case {
        const char* name;
        std::function<void(int)> answer;
        bool response;  // a response (with a body error) rather than an error
    };
    const Case cases[] = {
        {"reset before any answer", [](int fd) { test::RawServer::reset(fd); }, false},
        {"closed before any answer", [](int) {}, false},
        {"truncated body",
         [](int fd) {
             // Announces 100 bytes but sends the six of {"id": and no more.
             test::RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":");
         },
         true},
        {"reset mid-body",
         [](int fd) {
             test::RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"id\":");
             // Gives the client time to take in the headers and first bytes, as a reset can
             // discard data that has not been read yet.
             std::this_thread::sleep_for(50ms);
             test::RawServer::reset(fd);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is new for each case while the transport is shared, so a broken connection
        // must not spoil the request after it.
        test::RawServer server(c.answer);
        http::Request request;
        request.url = server.url("/api/v3/users/1");
        auto outcome = transport.RoundTrip(request);
        if (!c.response) {
            ASSERT_FALSE(outcome);
            EXPECT_FALSE(outcome.error().text().empty());
            continue;
        }
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->status, 200);
        // The status is still 200 here, so callers have to look at bodyError before they rely on
        // the body.
        ASSERT_TRUE(outcome->bodyError.has_value());
        EXPECT_EQ(outcome->body, "{\"id\":");
    }
}

// What decides whether a list walk fetches ahead; only its lower bound can be relied on.
TEST(CurlTransport, ReportsHowLongTheServerKeptTheAnswerWaiting) {
    ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    core::MapEnv env;
    CurlTransport transport(env);
    test::RawServer server([](int fd) {
        // The pause comes before the first byte, so it counts as waiting for the answer and not as
        // transfer time.
        std::this_thread::sleep_for(30ms);
        test::RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]");
    });
    http::Request request;
    request.url = server.url("/");
    auto outcome = transport.RoundTrip(request);
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_GE(outcome->serverWait, 30ms);
}

TEST(CurlTransportFaults, ControlCharactersInHeadersAreKept) {
    ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    core::MapEnv env;
    CurlTransport transport(env);
    test::RawServer server([](int fd) {
        // The status line has no reason phrase, X-Weird holds raw control bytes, and X-Folded
        // continues on a line that starts with a space. The control bytes must survive unchanged,
        // and the folded value is joined to "one two".
        test::RawServer::send(fd,
                              "HTTP/1.1 418 \r\nX-Weird: a\x01\x1b[31mb\x7f\r\n"
                              "X-Folded: one\r\n two\r\nContent-Length: 2\r\n\r\nok");
    });
    http::Request request;
    request.url = server.url("/");
    auto outcome = transport.RoundTrip(request);
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->status, 418);
    EXPECT_EQ(outcome->headers.get("X-Weird"), "a\x01\x1b[31mb\x7f");
    EXPECT_EQ(outcome->headers.get("X-Folded"), "one two");
    EXPECT_EQ(outcome->body, "ok");

    // A line with neither a colon nor a leading space is no header and no continuation, so the
    // whole answer is refused in spite of its 200.
    test::RawServer malformed([](int fd) {
        test::RawServer::send(fd, "HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 0\r\n\r\n");
    });
    request.url = malformed.url("/");
    auto refused = transport.RoundTrip(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Header without colon");
}

TEST(CurlTransportFaults, ClientReportsResetsAsNetworkErrorsAndTruncationAsUnreadableBody) {
    ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    core::MapEnv env;
    {
        test::RawServer server([](int fd) { test::RawServer::reset(fd); });
        Options options;
        options.BaseURL = server.url("/api/v3");
        // Makes the single reset final instead of leading to further attempts.
        options.MaxRetries = kNoRetries;
        options.Env = &env;
        auto client = Client::New(options);
        ASSERT_TRUE(client);
        auto got = client->GetUser(core::Context::Background(), "1");
        ASSERT_FALSE(got);
        ASSERT_NE(core::As<apierr::NetworkError>(got.error()), nullptr);
        // Only the start of the text is fixed; what follows is the transport's description of the
        // reset.
        EXPECT_TRUE(got.error().text().starts_with("network error: Get \"" +
                                                   server.url("/api/v3/users/1") + "\": "))
            << got.error().text();
    }
    {
        test::RawServer server([](int fd) {
            test::RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":");
        });
        Options options;
        options.BaseURL = server.url("/api/v3");
        options.Env = &env;
        // Every attempt breaks off the same way; the retries need not wait for real.
        options.Wait = [](const core::Context&, Duration) { return core::Status(); };
        auto client = Client::New(options);
        ASSERT_TRUE(client);
        auto got = client->GetUser(core::Context::Background(), "1");
        ASSERT_FALSE(got);
        // Headers did arrive in this case, so the failure is reported as an unreadable body and
        // without the "network error" prefix of the reset above.
        EXPECT_TRUE(got.error().text().starts_with("read response body: ")) << got.error().text();
    }
}

}  // namespace
}  // namespace shelvora::client

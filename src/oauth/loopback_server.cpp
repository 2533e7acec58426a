#include "oauth/loopback_server.hpp"

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/text.hpp"
#include "oauth/callback_handoff.hpp"
#include "oauth/closable_http_server.hpp"
#include "oauth/sanitize.hpp"
#include "platform/os_error.hpp"

namespace shelvora::oauth {

namespace {

constexpr std::chrono::seconds kRequestTimeout{5};
// A browser sends the callback and perhaps a favicon request; a few threads are plenty.
constexpr std::size_t kHandlerThreads = 4;
constexpr const char* kLoopbackHost = "127.0.0.1";

std::string firstParam(const httplib::Request& req, const std::string& key) {
    auto [first, last] = req.params.equal_range(key);
    return first == last ? std::string() : first->second;
}

void plainText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(text, "text/plain; charset=utf-8");
}

void notFound(httplib::Response& res) {
    plainText(res, 404, "404 page not found");
}

// The messages are fixed texts of this program, never anything from the request.
void writePage(httplib::Response& res, const std::string& message) {
    res.status = 200;
    res.set_content(
        "<!doctype html><meta charset=utf-8><title>Shelvora</title><p>" + message + "</p>",
        "text/html; charset=utf-8");
}

}  // namespace

struct Server::Impl {
    detail::closableHTTPServer http{kRequestTimeout};
    int port = 0;
    std::thread thread;
    std::atomic<bool> listenEnded{false};
    std::mutex mu;     // guards want
    std::string want;  // empty until armed
    detail::callbackHandoff handoff;
    std::once_flag closed;

    void handle(const httplib::Request& req, httplib::Response& res);
};

void Server::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/callback" || req.method != "GET") {
        notFound(res);
        return;
    }
    std::string expected;
    {
        std::lock_guard lock(mu);
        expected = want;
    }
    if (expected.empty() || firstParam(req, "state") != expected) {
        plainText(res, 400, "unexpected state");
        return;
    }
    // The page's address carries the code: it must not leak through a referrer or a cache.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    // The hand-over lets the login close the server, which must not cut off this page.
    http.answering();
    if (auto error = firstParam(req, "error"); !error.empty()) {
        writePage(res, "Login failed. You can close this tab.");
        handoff.offer({"", "", authorizeError(error, firstParam(req, "error_description"))});
        return;
    }
    writePage(res, "Login complete. You can close this tab and return to the terminal.");
    handoff.offer({firstParam(req, "code"), firstParam(req, "iss"), std::nullopt});
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
    // A destructor has no one to tell; callers that care call Close themselves.
    (void)Close();
}

core::Result<std::unique_ptr<Server>> NewServer() {
    auto impl = std::make_unique<Server::Impl>();
    Server::Impl* self = impl.get();
    auto& http = impl->http;
    http.set_tcp_nodelay(true);
    http.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
    // Every request is answered here, before httplib's routing (which would route HEAD to GET
    // handlers and answer unknown methods itself) and before any request body is read.
    http.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        self->handle(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });

    errno = 0;
    impl->port = http.bind_to_any_port(kLoopbackHost);
    if (impl->port <= 0)
        return core::Fail(core::Wrap(
            "oauth: bind loopback",
            platform::MakeSysError("listen tcp 127.0.0.1:0", errno != 0 ? errno : EADDRNOTAVAIL)));
    impl->thread = std::thread([self] {
        self->http.listen_after_bind();
        self->listenEnded = true;
    });
    // httplib's stop() does nothing until the loop runs, so Close must not come earlier.
    while (!http.is_running() && !impl->listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::make_unique<Server>(std::move(impl));
}

std::string Server::RedirectURI() const {
    return "http://" + std::string(kLoopbackHost) + ":" + std::to_string(impl_->port) + "/callback";
}

void Server::Arm(std::string state) {
    std::lock_guard lock(impl_->mu);
    impl_->want = std::move(state);
}

core::Result<std::string> Server::Wait(const core::Context& ctx, std::string_view issuer,
                                       bool issParam) {
    auto result = impl_->handoff.take(ctx);
    if (!result)
        return core::Fail(core::Error::wrapping(
            "oauth: login timed out / cancelled: " + result.error().text(), result.error()));
    auto& callback = *result;
    if (callback.err)
        return core::Fail(*callback.err);
    if (issParam && callback.iss != issuer)
        return core::Fail("oauth: callback iss mismatch (RFC 9207)");
    if (callback.code.empty())
        return core::Fail("oauth: callback missing code");
    return std::move(callback.code);
}

core::Status Server::Close() {
    std::call_once(impl_->closed, [this] {
        impl_->http.stop();
        impl_->http.closeConnections();
        if (impl_->thread.joinable())
            impl_->thread.join();
    });
    return {};
}

core::Error authorizeError(std::string_view code, std::string_view description) {
    std::string text = "oauth: authorization error: " + sanitizeErrorDesc(code);
    if (auto said = sanitizeErrorDesc(description); !said.empty())
        text += " (server said: " + core::Quote(said) + ")";
    return core::Error(std::move(text));
}

}  // namespace shelvora::oauth

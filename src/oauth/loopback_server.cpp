/*
 * Receives the redirect that ends a browser login and turns it into an authorization code or an
 * error. A caller creates the server, uses RedirectURI() in its authorization request, arms the
 * expected state and then blocks in Wait(). handle() runs on the HTTP worker threads, checks path,
 * method and state, and offers the callback to the handoff, from which Wait() takes it on the
 * caller's thread. The issuer and the presence of a code are checked in Wait(), not in handle().
 */
#include "oauth/loopback_server.hpp"

#include <mutex>

#include "core/text.hpp"
#include "oauth/callback_handoff.hpp"
#include "oauth/loopback_http.hpp"
#include "oauth/sanitize.hpp"

namespace shelvora::oauth {

namespace {

constexpr std::chrono::seconds kRequestTimeout{5};
// A browser sends the callback and perhaps a favicon request; a few threads are plenty.
constexpr std::size_t kHandlerThreads = 4;
constexpr const char* kLoopbackHost = "127.0.0.1";

// A missing key, an empty value list and a blank value all give an empty string, so callers cannot
// tell them apart. Of several values the first counts.
std::string firstParam(const http::Query& query, const std::string& key) {
    auto it = query.find(key);
    return it == query.end() || it->second.empty() ? std::string() : it->second.front();
}

// The messages are fixed texts of this program, never anything from the request. The page's
// address carries the code: it must not leak through a referrer or a cache.
detail::loopbackResponse page(const std::string& message) {
    return {200,
            "text/html; charset=utf-8",
            {{"Referrer-Policy", "no-referrer"}, {"Cache-Control", "no-store"}},
            "<!doctype html><meta charset=utf-8><title>Shelvora</title><p>" + message + "</p>"};
}

}  // namespace

// Members are destroyed in reverse order, so `http` would go last, after the mutex and handoff its
// workers use. Close() must therefore have joined the workers before an Impl is destroyed, which
// ~Server sees to.
struct Server::Impl {
    std::unique_ptr<detail::loopbackHTTP> http;
    std::mutex mu;     // guards want
    std::string want;  // empty until armed
    detail::callbackHandoff handoff;

    detail::loopbackResponse handle(const detail::requestHead& req);
};

detail::loopbackResponse Server::Impl::handle(const detail::requestHead& req) {
    if (req.path != "/callback" || req.method != "GET")
        return detail::plainTextResponse(404, "404 page not found");
    std::string expected;
    {
        std::lock_guard lock(mu);
        expected = want;
    }
    // The emptiness test is essential: before Arm, a callback without a state would otherwise
    // compare "" with "" and be accepted.
    if (expected.empty() || firstParam(req.query, "state") != expected)
        return detail::plainTextResponse(400, "unexpected state");
    // An error takes precedence over a code in the same callback, and counts only once the state
    // has matched.
    if (auto error = firstParam(req.query, "error"); !error.empty()) {
        handoff.offer({"", "", authorizeError(error, firstParam(req.query, "error_description"))});
        return page("Login failed. You can close this tab.");
    }
    handoff.offer({firstParam(req.query, "code"), firstParam(req.query, "iss"), std::nullopt});
    return page("Login complete. You can close this tab and return to the terminal.");
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
    // A destructor has no one to tell; callers that care call Close themselves.
    (void)Close();
}

core::Result<std::unique_ptr<Server>> NewServer() {
    auto impl = std::make_unique<Server::Impl>();
    // The raw pointer survives the move of `impl` below, since the object itself stays in place.
    // Requests may arrive before `http` is assigned, so handle() must not use that member.
    auto http = detail::loopbackHTTP::Start(
        [self = impl.get()](const detail::requestHead& req) { return self->handle(req); },
        kRequestTimeout, kHandlerThreads);
    if (!http)
        return core::Fail(core::Wrap("oauth: bind loopback", http.error()));
    impl->http = std::move(*http);
    return std::make_unique<Server>(std::move(impl));
}

std::string Server::RedirectURI() const {
    return "http://" + std::string(kLoopbackHost) + ":" + std::to_string(impl_->http->port()) +
           "/callback";
}

// Locks because the workers are already running. An empty state leaves the server unarmed.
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
    // An absent `iss` arrives as an empty string, so it fails here too when a nonempty issuer is
    // expected.
    if (issParam && callback.iss != issuer)
        return core::Fail("oauth: callback iss mismatch (RFC 9207)");
    if (callback.code.empty())
        return core::Fail("oauth: callback missing code");
    return std::move(callback.code);
}

core::Status Server::Close() {
    impl_->http->close();
    return {};
}

core::Error authorizeError(std::string_view code, std::string_view description) {
    std::string text = "oauth: authorization error: " + sanitizeErrorDesc(code);
    // Tested after sanitising, so a description made only of spaces or control characters is left
    // out.
    if (auto said = sanitizeErrorDesc(description); !said.empty())
        text += " (server said: " + core::Quote(said) + ")";
    return core::Error(std::move(text));
}

}  // namespace shelvora::oauth

/*
 * Sends a request and follows its redirects in a loop, asking a policy before each further hop.
 * Two things carry over between rounds: hop, the request about to be sent, and via, the URLs
 * already requested, which the policies use for their limit and for comparison with the first URL.
 * Failures are worded by urlError with the method and URL they concern.
 */
#include "client/redirect.hpp"

#include "core/text.hpp"

namespace shelvora::client {
namespace {

constexpr std::size_t kMaxRedirects = 10;

// Writes "POST" as "Post", and an empty method as "Get". The error underneath is passed on as the
// cause, besides its text.
core::Error urlError(const std::string& method, const std::string& url, const core::Error& err) {
    std::string op =
        method.empty() ? "Get" : method.substr(0, 1) + core::ToLowerAscii(method.substr(1));
    return core::Error::wrapping(op + " " + core::Quote(url) + ": " + err.text(), err);
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A 303 asks for the result with a GET; a 301 or 302 turns only a POST into one, as browsers
// do. Any other method is sent again with its body, so a redirected DELETE or PATCH never
// quietly becomes a read that reports success.
bool redirectBecomesGet(int status, const std::string& method) {
    if (status == 303)
        return method != "GET" && method != "HEAD";
    return (status == 301 || status == 302) && method == "POST";
}

}  // namespace

std::optional<core::Error> AnyHostRedirect(const http::URL&, const std::vector<http::URL>& via) {
    // The list includes the first request, so with ten entries it is the eleventh request that is
    // refused.
    if (via.size() >= kMaxRedirects)
        return core::Error("stopped after 10 redirects");
    return std::nullopt;
}

std::optional<core::Error> safeRedirect(const http::URL& next, const std::vector<http::URL>& via) {
    if (auto tooMany = AnyHostRedirect(next, via))
        return tooMany;
    // The comparison is with the first URL, not the previous one. The list must not be empty; the
    // loop below seeds it with the caller's URL.
    const auto& first = via.front();
    if (next.host != first.host)
        return core::Error("refusing redirect to a different host (" + first.host + " → " +
                           next.host + "): credential safety");
    if (first.scheme == "https" && next.scheme != "https")
        return core::Error("refusing redirect that downgrades https → " + next.scheme +
                           ": credential safety");
    return std::nullopt;
}

core::Result<http::Response> sendFollowingRedirects(http::Transport& transport,
                                                    const http::Request& request,
                                                    const RedirectPolicy& policy) {
    auto firstURL = http::ParseURL(request.url);
    if (!firstURL)
        return core::Fail(urlError(request.method, request.url, firstURL.error()));
    std::vector<http::URL> via{*firstURL};
    http::Request hop = request;
    while (true) {
        auto outcome = transport.RoundTrip(hop);
        if (!outcome)
            return core::Fail(urlError(hop.method, hop.url, outcome.error()));
        auto location = outcome->headers.get("Location");
        // A redirect status without a Location header is handed back as an ordinary answer.
        if (!isRedirect(outcome->status) || location.empty())
            return outcome;

        // Decided while hop still has its old method. A POST answered with 302 becomes a GET and
        // needs no rewind; one answered with 307 must have its body back at the start.
        bool becomesGet = redirectBecomesGet(outcome->status, hop.method);
        if (!becomesGet && hop.body.present()) {
            // A body that cannot be sent again ends the chase; the caller sees the redirect.
            if (!http::RewindBody(hop.body))
                return outcome;
        }
        auto ref = http::ParseURL(location);
        if (!ref)
            return core::Fail(
                urlError(hop.method, hop.url,
                         core::Error("failed to parse Location header " + core::Quote(location) +
                                     ": " + ref.error().text())));
        // Location may be relative, so it is resolved against the URL that gave the answer, the
        // last in the list.
        auto next = http::ResolveReference(via.back(), *ref);
        next.fragment.clear();
        if (auto refusal = policy(next, via))
            return core::Fail(urlError(hop.method, next.string(), *refusal));
        if (becomesGet) {
            hop.method = "GET";
            hop.body = http::Body::None();
            // This header described the body that was just dropped.
            hop.headers.remove("Content-Type");
        }
        hop.url = next.string();
        via.push_back(std::move(next));
    }
}

}  // namespace shelvora::client

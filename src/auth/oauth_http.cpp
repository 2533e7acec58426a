/*
 * Builds the HTTP client for calls to the authorization server and, when debugging with an output
 * stream, wraps its transport in one that prints answers. A request passes through the wrapper to
 * the inner transport, and the answer is printed, secrets redacted, on its way back.
 */
#include "auth/oauth_http.hpp"

#include <array>
#include <string_view>

#include "client/curl_transport.hpp"
#include "http/status.hpp"
#include "redact/redact.hpp"

namespace shelvora::auth {

namespace {

constexpr std::chrono::seconds kExchangeLimit{60};

// Secrets an authorization server may answer with beyond those of the API.
constexpr std::array<std::string_view, 2> kServerSecrets = {"registration_access_token",
                                                            "id_token"};

// A 404 without a reason gives "404 Not Found"; if no reason is found either way, the bare number
// stands without a trailing space.
std::string statusLine(const http::Response& response) {
    // HTTP/2 carries no reason phrase; the standard one stands in.
    const std::string reason =
        response.reason.empty() ? http::StatusText(response.status) : response.reason;
    return std::to_string(response.status) + (reason.empty() ? "" : " " + reason);
}

}  // namespace

core::Result<http::Response> asDebug::RoundTrip(http::Request& request) {
    auto outcome = inner_->RoundTrip(request);
    // A failed exchange has no response to dereference below, so this test must come first.
    if (!outcome || !debug_)
        return outcome;
    const http::Response& response = *outcome;
    out_ << "AS < " << request.url << " " << statusLine(response) << "\n"
         << redact::RedactJSONSecrets(response.body, kServerSecrets) << "\n"
         << std::flush;
    // Checked after printing, so the part of the body that did arrive is still shown.
    if (response.bodyError)
        return core::Fail(core::Wrap("oauth debug: read response body", *response.bodyError));
    return outcome;
}

oauth::HTTPClient OAuthHTTPClient(bool debug, std::ostream* out, const core::Env& env) {
    return OAuthHTTPClient(debug, out, std::make_shared<client::CurlTransport>(env));
}

oauth::HTTPClient OAuthHTTPClient(bool debug, std::ostream* out,
                                  std::shared_ptr<http::Transport> transport) {
    // asDebug holds a reference to the stream, so a null `out` leaves the plain transport in
    // place.
    if (debug && out != nullptr)
        transport = std::make_shared<asDebug>(std::move(transport), true, *out);
    return oauth::HTTPClient(std::move(transport), kExchangeLimit);
}

}  // namespace shelvora::auth

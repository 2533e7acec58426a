#pragma once

#include <memory>
#include <ostream>

#include "core/env.hpp"
#include "http/message.hpp"
#include "oauth/http_client.hpp"

namespace shelvora::auth {

// Under --debug, prints every answer of the authorization server as "AS < <url> <status>"
// followed by its body with the secret members redacted (besides the API's, the registration
// access token of RFC 7592 and an OpenID id_token). Requests are not printed. A body that
// broke off fails the exchange.
class asDebug final : public http::Transport {
  public:
    asDebug(std::shared_ptr<http::Transport> inner, bool debug, std::ostream& out)
        : inner_(std::move(inner)), debug_(debug), out_(out) {}
    core::Result<http::Response> RoundTrip(http::Request& request) override;

  private:
    std::shared_ptr<http::Transport> inner_;
    bool debug_;
    std::ostream& out_;
};

// The HTTP client of every call to the authorization server: libcurl as the API client uses it
// (TLS 1.2 or newer, proxies, SSL_CERT_FILE and SSL_CERT_DIR from `env`), asDebug over it, and
// 60 seconds for each exchange. `out` may be null when `debug` is off; both must outlive the
// client.
oauth::HTTPClient OAuthHTTPClient(bool debug, std::ostream* out, const core::Env& env);
// The same over another transport (a test's, or a proxying one).
oauth::HTTPClient OAuthHTTPClient(bool debug, std::ostream* out,
                                  std::shared_ptr<http::Transport> transport);

}  // namespace shelvora::auth

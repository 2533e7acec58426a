#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "auth/sources.hpp"
#include "core/single_flight.hpp"
#include "http/message.hpp"

namespace shelvora::auth {

// The outermost layer of the API client's chain: stamps the run's credential on a copy of
// each request, renews a token shortly before it expires, refuses to send credentials over
// plain HTTP to anything but this machine, and after a 401 renews the token once and replays
// the whole call through the inner chain. Safe for concurrent use: concurrent renewals
// collapse into one call of the source's Refresh.
class Injector final : public http::Transport {
  public:
    using Clock = std::function<core::SystemTime()>;

    Injector(std::shared_ptr<const TokenSource> source, std::shared_ptr<http::Transport> inner,
             Clock now = {});

    // The caller's request is never modified.
    core::Result<http::Response> RoundTrip(http::Request& request) override;

    // The source's Refresh, shared by every caller that asks while it runs; a refresh that
    // yields no credential counts as ErrCannotRefresh.
    core::Result<CredentialPtr> refresh(const core::Context& ctx);
    // How many requests share the renewal running now (0 when none runs).
    std::size_t refreshCallers() const;

  private:
    core::Result<http::Response> replay(const http::Request& request, const CredentialPtr& cred);

    std::shared_ptr<const TokenSource> source_;
    std::shared_ptr<http::Transport> inner_;
    core::SingleFlight<core::Result<CredentialPtr>> sf_;
    Clock now_;
};

// Puts an Injector over the next layer; the form the API client's options take. `now` decides
// when a token counts as about to expire (empty: the system clock).
std::function<std::shared_ptr<http::Transport>(std::shared_ptr<http::Transport>)> InjectorLayer(
    std::shared_ptr<const TokenSource> source, Injector::Clock now = {});

// Nothing for https, or for http to a loopback host; otherwise "auth: refusing to send
// credentials over %s:// to %s (use https)".
core::Status allowCredential(std::string_view url);

// "localhost" (lower case only) and loopback address literals: 127.0.0.0/8, ::1 and the
// IPv4-mapped forms of 127.0.0.0/8. Takes a host name without port or brackets.
bool isLoopbackHost(std::string_view host);

}  // namespace shelvora::auth

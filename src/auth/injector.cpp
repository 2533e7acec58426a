#include "auth/injector.hpp"

#include "auth/errors.hpp"

namespace shelvora::auth {

namespace {

// Concurrent renewals of one run share this single-flight key.
const std::string refreshKey = "refresh";

// Tokens this close to their expiry are renewed before use, so they cannot lapse in flight.
constexpr auto renewAhead = std::chrono::seconds(60);

// A copy of `request` whose body can be sent again (a streamed body starts over).
core::Result<http::Request> rewoundCopy(const http::Request& request) {
    http::Request copy = request;
    if (auto st = http::RewindBody(copy.body); !st) {
        if (core::Is(st.error(), http::ErrBodyNotRewindable()))
            return core::Fail("auth: cannot replay request after refresh: body is not rewindable");
        return core::Fail(core::Error::wrapping(
            "auth: rewind request body to replay after refresh: " + st.error().text(), st.error()));
    }
    return copy;
}

}  // namespace

Injector::Injector(std::shared_ptr<const TokenSource> source,
                   std::shared_ptr<http::Transport> inner, Clock now)
    : source_(std::move(source)),
      inner_(std::move(inner)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

core::Result<http::Response> Injector::RoundTrip(http::Request& request) {
    const core::Context& ctx = request.context;
    auto token = source_->Token(ctx);
    if (!token)
        return core::Fail(token.error());
    CredentialPtr cred = std::move(*token);

    if (const auto* expiring = dynamic_cast<const ExpiringCredential*>(cred.get());
        expiring != nullptr && expiring->Expiry() < now_() + renewAhead) {
        // A failed early renewal is not fatal: the old token may still be accepted.
        if (auto renewed = refresh(ctx))
            cred = std::move(*renewed);
    }

    http::Request copy = request;
    if (cred != nullptr) {
        if (auto allowed = allowCredential(copy.url); !allowed)
            return core::Fail(allowed.error());
        cred->Apply(copy);
    }

    auto outcome = inner_->RoundTrip(copy);
    if (!outcome || outcome->status != 401 || cred == nullptr)
        return outcome;

    auto renewed = refresh(ctx);
    if (!renewed)
        return outcome;
    // The 401's body is already read in full; dropping the response discards it.
    return replay(request, *renewed);
}

core::Result<http::Response> Injector::replay(const http::Request& request,
                                              const CredentialPtr& cred) {
    auto copy = rewoundCopy(request);
    if (!copy)
        return core::Fail(copy.error());
    cred->Apply(*copy);
    return inner_->RoundTrip(*copy);
}

core::Result<CredentialPtr> Injector::refresh(const core::Context& ctx) {
    return sf_.Do(refreshKey, [&]() -> core::Result<CredentialPtr> {
        auto cred = source_->Refresh(ctx);
        if (cred && *cred == nullptr)
            return core::Fail(ErrCannotRefresh());
        return cred;
    });
}

std::size_t Injector::refreshCallers() const {
    return sf_.Callers(refreshKey);
}

std::function<std::shared_ptr<http::Transport>(std::shared_ptr<http::Transport>)> InjectorLayer(
    std::shared_ptr<const TokenSource> source, Injector::Clock now) {
    return
        [source = std::move(source), now = std::move(now)](std::shared_ptr<http::Transport> inner) {
            return std::make_shared<Injector>(source, std::move(inner), now);
        };
}

}  // namespace shelvora::auth

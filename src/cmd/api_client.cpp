#include "cmd/api_client.hpp"

#include <optional>

#include "client/hosts.hpp"
#include "cmd/build_info.hpp"
#include "cmd/run_context.hpp"
#include "http/url.hpp"

namespace shelvora::cmd {

namespace {

bool loopbackHost(std::string_view host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// Stands in for the keychain-backed credential layer: SHELVORA_TOKEN as a bearer token, sent
// only where it cannot be read on the way (https, or plain http to this machine).
class EnvTokenTransport final : public http::Transport {
  public:
    EnvTokenTransport(std::string token, std::shared_ptr<http::Transport> inner)
        : token_(std::move(token)), inner_(std::move(inner)) {}

    core::Result<http::Response> RoundTrip(http::Request& request) override {
        auto url = http::ParseURL(request.url);
        if (url && (url->scheme == "https" || loopbackHost(url->hostname())))
            request.headers.set("Authorization", "Bearer " + token_);
        return inner_->RoundTrip(request);
    }

  private:
    std::string token_;
    std::shared_ptr<http::Transport> inner_;
};

client::TransportWrapper envTokenLayer(const core::Env& env) {
    auto token = env.get("SHELVORA_TOKEN");
    if (!token || token->empty())
        return {};
    return [token = *token](std::shared_ptr<http::Transport> inner) {
        return std::make_shared<EnvTokenTransport>(token, std::move(inner));
    };
}

}  // namespace

core::Result<client::Client> clientFor(const cli::Command& cmd) {
    const Factory& factory = factoryOf(cmd);
    const config::Resolved* resolved = resolvedOf(cmd);
    std::optional<std::string_view> host;
    if (resolved != nullptr)
        host = resolved->Host;

    client::ClientSettings settings;
    settings.version = compiledBuildSettings().version;
    settings.debugOut = &cmd.err();
    settings.platform = factory.apiTransport;
    settings.env = &factory.env;
    if (resolved != nullptr && !resolved->Host.empty()) {
        if (factory.credentialLayer) {
            auto layer = factory.credentialLayer(*resolved);
            if (!layer)
                return core::Fail(layer.error());
            settings.injector = std::move(*layer);
        } else {
            settings.injector = envTokenLayer(factory.env);
        }
    }
    return client::clientFor(host, cmd.getBool("verbose"), cmd.getBool("debug"), settings);
}

}  // namespace shelvora::cmd

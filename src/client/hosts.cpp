/*
 * Turns the host a user configured into the base URL of a Client and into the forms used for links
 * and labels. clientFor rejects a missing host, then clientForResolved has baseURL check and
 * complete it before the client is built.
 */
#include "client/hosts.hpp"

#include "apierr/apierr.hpp"
#include "core/text.hpp"

namespace shelvora::client {

core::Result<std::string> baseURL(std::string_view host) {
    std::string text(host);
    bool schemeAdded = text.find("://") == std::string::npos;
    if (schemeAdded)
        text = "https://" + text;
    auto url = http::ParseURL(text);
    // `url` is tested first because the later conditions read through it.
    bool accepted = url && (url->scheme == "http" || url->scheme == "https") &&
                    !url->host.empty() && !url->hasUserInfo;
    if (!accepted)
        return core::Fail(apierr::NewUsageError(
            core::Error("invalid host " + core::Quote(host) +
                        ": want an http(s) host like mylibrary.shelvora.app (no credentials)")));
    // Overwrites any path typed after a bare host: in "host/x" the "/x" gives way to "/api/v3".
    // With an explicit scheme the path stays as written.
    if (schemeAdded)
        url->path = "/api/v3";
    return url->string();
}

std::string webBase(std::string_view host) {
    if (host.empty() || host.find("://") != std::string_view::npos)
        return "";
    return "https://" + std::string(host);
}

std::string schemeless(std::string_view url) {
    auto pos = url.find("://");
    // The 3 skips "://" itself; text without it comes back whole.
    return std::string(pos == std::string_view::npos ? url : url.substr(pos + 3));
}

std::string UserAgent(std::string_view version) {
    return "shelvora/" + std::string(version);
}

core::Result<Client> clientForResolved(std::string_view host, Options options) {
    auto base = baseURL(host);
    if (!base)
        return core::Fail(base.error());
    options.BaseURL = std::move(*base);
    return Client::New(std::move(options));
}

core::Result<Client> clientFor(std::optional<std::string_view> host, Options options) {
    if (!host || host->empty())
        return core::Fail(apierr::NewUsageError(core::Error(
            "no current context or host; run 'shelvora context set <name> --host <host>'")));
    return clientForResolved(*host, std::move(options));
}

}  // namespace shelvora::client

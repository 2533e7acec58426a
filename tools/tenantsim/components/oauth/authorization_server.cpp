/*
 * Puts the OAuth endpoints on an HTTP server and answers the two metadata documents. The outer
 * class only forwards to a shared Impl, which settles scopes, clock and switches at construction,
 * before a route can run. URLs in the answers are built from the request itself: issuer() feeds
 * the metadata, the resource value that authorization requests are compared with, and the iss of
 * the redirect back to the client.
 */
#include "components/oauth/authorization_server.hpp"

#include <sstream>

#include "components/common/answer.hpp"
#include "components/oauth/server_impl.hpp"

namespace shelvora::tenantsim {
namespace {

// Splits on runs of whitespace, so doubled or leading spaces yield no empty scope. Configured
// names are neither compared with SupportedScopes nor deduplicated.
ScopeList GrantableScopes(const std::string& configured) {
    if (configured.empty())
        return SupportedScopes();
    ScopeList scopes;
    std::istringstream words(configured);
    for (std::string word; words >> word;)
        scopes.push_back(word);
    return scopes;
}

Clock SystemClockUnlessGiven(Clock now) {
    if (now)
        return now;
    return [] { return std::chrono::system_clock::now(); };
}

}  // namespace

// The Impl must be owned by a shared_ptr because registerRoutes calls shared_from_this; for the
// same reason the routes cannot be registered from Impl's own constructor.
AuthorizationServer::AuthorizationServer(Options options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

void AuthorizationServer::registerRoutes(httplib::Server& server) {
    impl_->registerRoutes(server);
}

TokenCheck AuthorizationServer::checkAccessToken(std::string_view token) const {
    return impl_->checkAccessToken(token);
}

// grantable_ and store_ read options_, not the moved-from parameter, so options_ has to be
// declared before them in the class: members initialise in declaration order, whatever this list
// says.
AuthorizationServer::Impl::Impl(Options options)
    : options_(std::move(options)),
      grantable_(GrantableScopes(options_.grantedScope)),
      store_(options_.tokenTtl, SystemClockUnlessGiven(options_.now)) {
    // Filled in as well so that the consent code can call options_.now() without testing it for
    // empty.
    options_.now = SystemClockUnlessGiven(options_.now);
}

void AuthorizationServer::Impl::registerRoutes(httplib::Server& server) {
    // Handlers share ownership of the state, so it lives as long as the routes do.
    auto bind = [self = shared_from_this()](auto method) {
        return [self, method](const httplib::Request& req, httplib::Response& res) {
            ((*self).*method)(req, res);
        };
    };
    // Without metadata the route is simply not registered, while the protected-resource document
    // below is still served.
    if (!options_.withoutMetadata)
        server.Get("/.well-known/oauth-authorization-server", bind(&Impl::serverMetadata));
    server.Get("/.well-known/oauth-protected-resource/api/v3", bind(&Impl::resourceMetadata));
    server.Post("/oauth/register", bind(&Impl::registerClient));
    RefuseOtherMethods(server, "/oauth/register", "POST");
    if (options_.withoutMetadata) {
        server.Post("/oauth/clients", bind(&Impl::registerClient));
        RefuseOtherMethods(server, "/oauth/clients", "POST");
    }
    server.Get("/oauth/authorize", bind(&Impl::authorize));
    server.Post("/oauth/authorize", bind(&Impl::decide));
    RefuseOtherMethods(server, "/oauth/authorize", "GET, POST");
    server.Post("/oauth/token", bind(&Impl::token));
    RefuseOtherMethods(server, "/oauth/token", "POST");
    server.Post("/oauth/revoke", bind(&Impl::revoke));
    RefuseOtherMethods(server, "/oauth/revoke", "POST");
}

std::string AuthorizationServer::Impl::issuer(const httplib::Request& req) const {
    if (options_.origin)
        return options_.origin(req);
    return "http://" + req.get_header_value("Host");
}

// An empty result means "send no iss": the code that builds the redirects leaves the field out
// then. Foreign yields an issuer that cannot match the metadata, for clients that must notice the
// mismatch.
std::string AuthorizationServer::Impl::callbackIss(const httplib::Request& req) const {
    switch (options_.callbackIss) {
        case Options::CallbackIss::Omit:
            return "";
        case Options::CallbackIss::Foreign:
            return "https://issuer.invalid";
        case Options::CallbackIss::Send:
            break;
    }
    return issuer(req);
}

// Both the resource metadata and validateAuthorization use this value, so they agree as long as
// the client keeps to one origin. With no origin callback, a client that switches between two host
// names for the same server gets two different resources, and the second is refused with
// invalid_target.
std::string AuthorizationServer::Impl::protectedResource(const httplib::Request& req) const {
    return issuer(req) + "/api/v3";
}

// advertiseIss is independent of callbackIss, so the document can promise an iss that the redirect
// then lacks, or the reverse.
void AuthorizationServer::Impl::serverMetadata(const httplib::Request& req,
                                               httplib::Response& res) const {
    const std::string iss = issuer(req);
    AnswerJson(res, 200,
               {
                   {"issuer", iss},
                   {"authorization_endpoint", iss + "/oauth/authorize"},
                   {"token_endpoint", iss + "/oauth/token"},
                   {"registration_endpoint", iss + "/oauth/register"},
                   {"revocation_endpoint", iss + "/oauth/revoke"},
                   {"response_types_supported", {"code"}},
                   {"response_modes_supported", {"query"}},
                   {"grant_types_supported", {"authorization_code", "refresh_token"}},
                   {"code_challenge_methods_supported", {"S256"}},
                   {"token_endpoint_auth_methods_supported", {"none"}},
                   {"revocation_endpoint_auth_methods_supported", {"none"}},
                   {"scopes_supported", SupportedScopes()},
                   {"authorization_response_iss_parameter_supported", options_.advertiseIss},
               });
}

void AuthorizationServer::Impl::resourceMetadata(const httplib::Request& req,
                                                 httplib::Response& res) const {
    AnswerJson(res, 200,
               {
                   {"resource", protectedResource(req)},
                   {"authorization_servers", {issuer(req)}},
                   {"scopes_supported", SupportedScopes()},
                   {"bearer_methods_supported", {"header"}},
               });
}

}  // namespace shelvora::tenantsim

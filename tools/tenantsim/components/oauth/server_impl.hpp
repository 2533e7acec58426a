#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "components/oauth/authorization_server.hpp"
#include "components/oauth/grant_store.hpp"
#include "components/oauth/oauth_error.hpp"

namespace shelvora::tenantsim {

// A validated authorization request waiting for its approval.
struct AuthorizationRequest {
    CodeRequest code;  // everything but the principal
    std::string state;
    std::string callbackIss;  // empty: the redirect carries no `iss`
    std::string clientName;
};

class AuthorizationServer::Impl : public std::enable_shared_from_this<Impl> {
  public:
    explicit Impl(Options options);

    void registerRoutes(httplib::Server& server);
    TokenCheck checkAccessToken(std::string_view token) const { return store_.check(token); }

  private:
    static constexpr std::chrono::minutes kConsentLifetime{10};

    struct PendingConsent {
        AuthorizationRequest request;
        std::chrono::system_clock::time_point expiresAt;
    };

    std::string issuer(const httplib::Request& req) const;
    // The `iss` of redirects back to the client: the issuer unless told otherwise; empty: none.
    std::string callbackIss(const httplib::Request& req) const;
    std::string protectedResource(const httplib::Request& req) const;

    void serverMetadata(const httplib::Request& req, httplib::Response& res) const;
    void resourceMetadata(const httplib::Request& req, httplib::Response& res) const;

    void registerClient(const httplib::Request& req, httplib::Response& res);
    OAuthResult<RegisteredClient> validateRegistration(const httplib::Request& req);

    void authorize(const httplib::Request& req, httplib::Response& res);
    void decide(const httplib::Request& req, httplib::Response& res);
    OAuthResult<AuthorizationRequest> validateAuthorization(const FormFields& params,
                                                            const RegisteredClient& client,
                                                            const httplib::Request& req) const;
    void approve(httplib::Response& res, const AuthorizationRequest& request);
    void showConsentPage(httplib::Response& res, const AuthorizationRequest& request);

    void token(const httplib::Request& req, httplib::Response& res);
    OAuthResult<TokenPair> exchange(const httplib::Request& req);
    void revoke(const httplib::Request& req, httplib::Response& res);
    OAuthResult<RegisteredClient> publicClient(const httplib::Request& req,
                                               const FormFields& fields) const;

    Options options_;
    ScopeList grantable_;
    GrantStore store_;
    std::mutex consentMu_;
    std::map<std::string, PendingConsent> pending_;
};

// Error answers of the authorization endpoint that must not go back to the client's redirect
// URI: a page for the person at the browser (JSON when the caller asks for it).
void ShowAuthorizationErrorPage(const httplib::Request& req, httplib::Response& res,
                                const OAuthError& err);

// Sends the browser back to the client with an error, carrying `state` and `iss` (when not
// empty).
void RedirectWithError(httplib::Response& res, const std::string& redirectUri,
                       const std::string& state, const std::string& issuer, const OAuthError& err);

}  // namespace shelvora::tenantsim

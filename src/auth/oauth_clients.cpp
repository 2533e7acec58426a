/*
 * Supplies the defaults for what a caller of login or logout leaves null.
 */
#include "auth/oauth_clients.hpp"

#include "auth/oauth_http.hpp"

namespace shelvora::auth {

const core::Env& envOrProcess(const core::Env* env) {
    // Static, so the returned reference outlives the call.
    static const core::ProcessEnv processEnv;
    return env != nullptr ? *env : processEnv;
}

std::shared_ptr<const oauth::HTTPClient> clientOrDefault(
    std::shared_ptr<const oauth::HTTPClient> given, bool debug, std::ostream& out,
    const core::Env& env) {
    if (given)
        return given;
    // The client receives a pointer to out, so out should live as long as the client.
    return std::make_shared<const oauth::HTTPClient>(OAuthHTTPClient(debug, &out, env));
}

}  // namespace shelvora::auth

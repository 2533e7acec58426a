#pragma once

#include <httplib.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "components/common/form.hpp"

namespace shelvora::tenantsim {

// One protocol refusal: the HTTP status and the RFC 6749 `error` code with its description.
struct OAuthError {
    int status = 400;
    std::string error;
    std::string description;
};

template <class T>
using OAuthResult = std::expected<T, OAuthError>;

inline std::unexpected<OAuthError> Refuse(std::string error, std::string description,
                                          int status = 400) {
    return std::unexpected<OAuthError>(
        OAuthError{status, std::move(error), std::move(description)});
}

// {"error":..., "error_description":...} with the no-store headers token answers need.
void AnswerOAuthError(httplib::Response& res, const OAuthError& err);

// The one value of a parameter: absent gives nullopt, a repeated parameter is refused
// (a parameter must not appear more than once).
OAuthResult<std::optional<std::string>> OptionalParam(const FormFields& fields,
                                                      const std::string& name);
// As OptionalParam, but absent or empty is refused too.
OAuthResult<std::string> RequiredParam(const FormFields& fields, const std::string& name);

// Marks an answer that carries credentials as never to be cached.
void SetNoStore(httplib::Response& res);

}  // namespace shelvora::tenantsim

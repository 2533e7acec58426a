/*
 * Writes OAuth refusals as JSON answers and reads single-valued form parameters. RequiredParam
 * builds on OptionalParam, so both refuse a repeated parameter in the same way.
 */
#include "components/oauth/oauth_error.hpp"

#include <nlohmann/json.hpp>

#include "components/common/answer.hpp"

namespace shelvora::tenantsim {

void AnswerOAuthError(httplib::Response& res, const OAuthError& err) {
    nlohmann::json body = {{"error", err.error}};
    if (!err.description.empty())
        body["error_description"] = err.description;
    SetNoStore(res);
    AnswerJson(res, err.status, body);
}

OAuthResult<std::optional<std::string>> OptionalParam(const FormFields& fields,
                                                      const std::string& name) {
    const auto count = fields.count(name);
    if (count == 0)
        return std::nullopt;
    if (count > 1)
        return Refuse("invalid_request", "parameter " + name + " repeated");
    return fields.find(name)->second;
}

OAuthResult<std::string> RequiredParam(const FormFields& fields, const std::string& name) {
    auto value = OptionalParam(fields, name);
    if (!value)
        return std::unexpected(value.error());
    std::optional<std::string>& text = *value;
    // A parameter sent with an empty value, as in code=, is refused like an absent one, whereas
    // OptionalParam hands the empty string on to its caller.
    if (!text.has_value() || text->empty())
        return Refuse("invalid_request", name + " missing");
    return std::move(*text);
}

void SetNoStore(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Pragma", "no-cache");
}

}  // namespace shelvora::tenantsim

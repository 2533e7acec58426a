#pragma once

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace shelvora::tenantsim {

void AnswerJson(httplib::Response& res, int status, const nlohmann::json& body);

// The service's error body: {"error":{"code":...,"message":...}}.
void AnswerError(httplib::Response& res, int status, std::string_view code,
                 std::string_view message);

// Registers handlers that refuse every other method on `path` with 405 and an Allow header.
void RefuseOtherMethods(httplib::Server& server, const std::string& path, std::string_view allowed);

// True when `isAdmin` accepts the request; otherwise answers 401 (no credential sent) or 403.
bool AdminOnly(const std::function<bool(const httplib::Request&)>& isAdmin,
               const httplib::Request& req, httplib::Response& res);

// Text safe to place inside HTML element content or a quoted attribute.
std::string HtmlEscape(std::string_view text);

}  // namespace shelvora::tenantsim

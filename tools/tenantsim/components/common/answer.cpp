/*
 * Writes the answers that handlers have in common: JSON bodies, the error shape, 405 refusals and
 * the admin check. Errors from the other helpers go through AnswerError to AnswerJson, which sets
 * status and body together. Nothing here throws to stop the handler, so a caller must return by
 * itself once an answer has been written.
 */
#include "components/common/answer.hpp"

namespace shelvora::tenantsim {

void AnswerJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    // The replace handler swaps invalid UTF-8 for the replacement character. With the default
    // handler dump would throw, for instance when an error message quotes raw request bytes.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
}

void AnswerError(httplib::Response& res, int status, std::string_view code,
                 std::string_view message) {
    AnswerJson(res, status, {{"error", {{"code", code}, {"message", message}}}});
}

void RefuseOtherMethods(httplib::Server& server, const std::string& path,
                        std::string_view allowed) {
    const std::string allow(allowed);
    // Captures its own copy of the list, because the handlers live on in the server after the view
    // passed to this call may be gone.
    auto refuse = [allow](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Allow", allow);
        AnswerError(res, 405, "MethodNotAllowed", req.method + " is not allowed here");
    };
    // A plain substring search, so the list must spell methods in capitals. With "GET, POST" the
    // handlers for PUT, PATCH and DELETE are registered.
    const auto has = [&](std::string_view method) {
        return allow.find(method) != std::string::npos;
    };
    if (!has("GET"))
        server.Get(path, refuse);
    if (!has("POST"))
        server.Post(path, refuse);
    if (!has("PUT"))
        server.Put(path, refuse);
    if (!has("PATCH"))
        server.Patch(path, refuse);
    if (!has("DELETE"))
        server.Delete(path, refuse);
}

bool AdminOnly(const std::function<bool(const httplib::Request&)>& isAdmin,
               const httplib::Request& req, httplib::Response& res) {
    // An empty isAdmin refuses everyone instead of letting requests through. After false the
    // answer is already in res and the caller must only return.
    if (isAdmin && isAdmin(req))
        return true;
    if (req.has_header("Authorization"))
        AnswerError(res, 403, "Forbidden", "the admin credential is required");
    else
        AnswerError(res, 401, "Unauthorized", "the admin credential is required");
    return false;
}

// Makes a single pass over the input, so the ampersands it inserts are not escaped again.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace shelvora::tenantsim

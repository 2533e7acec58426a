#include <nlohmann/json.hpp>

#include "apierr/apierr.hpp"
#include "apierr/challenge.hpp"
#include "apierr/snippet.hpp"
#include "core/text.hpp"

namespace shelvora::apierr {

namespace {

struct ErrorBody {
    std::string code;
    std::string message;
};

// Reads a string member into `out`; null leaves it alone, any other kind fails the decode.
bool readText(const nlohmann::ordered_json& value, std::string& out) {
    if (value.is_null())
        return true;
    if (!value.is_string())
        return false;
    out = value.get<std::string>();
    return true;
}

// The JSON parser rejects strings that are not UTF-8; servers that send Latin-1 messages
// should still have them shown, so stray bytes become U+FFFD before decoding.
std::string repairUtf8(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t pos = 0; pos < body.size();) {
        std::size_t len = 0;
        if (core::ValidUtf8At(body, pos, len)) {
            out.append(body, pos, len);
            pos += len;
        } else {
            core::AppendUtf8(out, core::DecodeUtf8(body, pos));
        }
    }
    return out;
}

// Decodes {"error": {"code": "...", "message": "..."}} with member names matched regardless
// of case, later members overriding earlier ones, and other members ignored; nullopt when the
// body is not of that shape.
std::optional<ErrorBody> decodeErrorBody(std::string_view body) {
    auto doc = nlohmann::ordered_json::parse(repairUtf8(body), nullptr,
                                             /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return std::nullopt;
    ErrorBody decoded;
    if (doc.is_null())
        return decoded;
    if (!doc.is_object())
        return std::nullopt;
    for (const auto& [key, inner] : doc.items()) {
        if (!core::EqualFoldAscii(key, "error") || inner.is_null())
            continue;
        if (!inner.is_object())
            return std::nullopt;
        for (const auto& [name, value] : inner.items()) {
            bool ok = true;
            if (core::EqualFoldAscii(name, "code"))
                ok = readText(value, decoded.code);
            else if (core::EqualFoldAscii(name, "message"))
                ok = readText(value, decoded.message);
            if (!ok)
                return std::nullopt;
        }
    }
    decoded.code = bodySnippet(decoded.code);
    decoded.message = bodySnippet(decoded.message);
    return decoded;
}

void takeMessage(APIError& err) {
    switch (err.Status) {
        case 404: {
            auto decoded = decodeErrorBody(err.Body);
            if (decoded && !decoded->message.empty()) {
                err.Code = decoded->code;
                err.Message = decoded->message;
            } else {
                err.Message = "resource not found";
            }
            return;
        }
        case 503:
            err.Message = "service unavailable (maintenance?), retry later";
            return;
        default:
            if (auto decoded = decodeErrorBody(err.Body)) {
                err.Code = decoded->code;
                err.Message = decoded->message;
            }
    }
}

}  // namespace

std::optional<core::Error> FromResponse(const http::Response& response) {
    if (response.status >= 200 && response.status <= 299)
        return std::nullopt;

    APIError err;
    err.Status = response.status;
    err.Body = response.body;
    // The id is printed with the error like any other server text, so it is cleaned the same
    // way: a header may carry terminal escapes as easily as a body.
    err.RequestID = bodySnippet(response.headers.get("X-Request-Id"));
    takeMessage(err);
    if (err.Status == 401 || err.Status == 403)
        err.Challenge = parseBearerChallenge(response.headers.values("WWW-Authenticate"));
    if (err.Message.empty() && response.bodyError)
        err.Message = "response body unreadable: " + response.bodyError->text();
    if (err.Message.empty() && !err.Body.empty()) {
        if (std::string snippet = bodySnippet(err.Body); !snippet.empty())
            err.Message = "unexpected non-JSON error body: " + snippet;
    }
    return MakeAPIError(std::move(err));
}

}  // namespace shelvora::apierr

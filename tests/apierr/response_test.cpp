/*
 * Tests how FromResponse turns an HTTP response into an error, or into nothing for a success
 * status. respond builds the input, and apiErrorOf and textOf take the result apart into the typed
 * APIError and its printed text. The cases cover where the message comes from, which headers add a
 * request id or a Bearer challenge, what happens when the body could not be read, and malformed
 * bytes.
 */
#include <gtest/gtest.h>

#include "apierr/apierr.hpp"
#include "core/text.hpp"

namespace shelvora::apierr {
namespace {

// Headers are added one by one, so a name given twice keeps both values, as the test with two
// WWW-Authenticate headers needs.
http::Response respond(int status, std::string body,
                       const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    http::Response r;
    r.status = status;
    r.body = std::move(body);
    for (const auto& [name, value] : headers)
        r.headers.add(name, value);
    return r;
}

// The error's text, or a marker no expected text matches when there was no error.
std::string textOf(const std::optional<core::Error>& err) {
    return err ? err->text() : "(no error)";
}

// A copy, so that callers may pass the temporary result of FromResponse.
APIError apiErrorOf(const std::optional<core::Error>& err) {
    if (!err.has_value()) {
        // ADD_FAILURE rather than an ASSERT macro, which needs a function returning void. The
        // empty APIError lets the caller's own checks run on instead of reading through a missing
        // error.
        ADD_FAILURE() << "expected an error";
        return {};
    }
    const APIError* api = core::As<APIError>(*err);
    if (api == nullptr) {
        ADD_FAILURE() << "expected an APIError in the chain of " << err->text();
        return {};
    }
    return *api;
}

TEST(FromResponse, SuccessStatusesGiveNothing) {
    // The body holds an error member on purpose: from 200 to 299 the status alone decides. 300 and
    // 199 are the nearest values outside.
    for (int status : {200, 201, 204, 299})
        EXPECT_FALSE(FromResponse(respond(status, "{\"error\":{}}"))) << status;
    EXPECT_TRUE(FromResponse(respond(300, "")));
    EXPECT_TRUE(FromResponse(respond(199, "")));
}

struct MessageCase {
    const char* name;
    int status;
    std::string body;
    std::string wantCode;
    std::string wantMessage;
    std::string wantText;
};

// The status comes first: 503 has a fixed message and drops even a readable body. Otherwise a
// decoded, non-empty message is used; without one, 404 falls back to its own fixed text and leaves
// the code empty too. Other statuses quote a body that does not fit the expected shape, and a
// single member of the wrong type, such as code 5, is enough for that. A blank body gives just the
// status, as in "HTTP 502".
TEST(FromResponse, MessageByStatusAndBody) {
    const std::vector<MessageCase> cases = {
        {"404 code without message", 404, R"({"error":{"code":"not_found","message":""}})", "",
         "resource not found", "HTTP 404: resource not found"},
        {"404 empty body", 404, "", "", "resource not found", "HTTP 404: resource not found"},
        {"404 html", 404, "<html>gone</html>", "", "resource not found",
         "HTTP 404: resource not found"},
        {"404 with message", 404, R"({"error":{"code":"nf","message":"no such book"}})", "nf",
         "no such book", "HTTP 404: no such book"},
        {"503 ignores body", 503, R"({"error":{"code":"x","message":"down"}})", "",
         "service unavailable (maintenance?), retry later",
         "HTTP 503: service unavailable (maintenance?), retry later"},
        {"member names ignore case", 400, R"({"Error":{"CODE":"bad","Message":"nope","x":1}})",
         "bad", "nope", "HTTP 400: nope"},
        {"other json shape", 500, R"({"detail":"boom"})", "",
         R"(unexpected non-JSON error body: {"detail":"boom"})",
         R"(HTTP 500: unexpected non-JSON error body: {"detail":"boom"})"},
        {"wrong member type", 400, R"({"error":{"code":5,"message":"m"}})", "",
         R"(unexpected non-JSON error body: {"error":{"code":5,"message":"m"}})",
         R"(HTTP 400: unexpected non-JSON error body: {"error":{"code":5,"message":"m"}})"},
        {"empty body, no message", 500, "", "", "", "HTTP 500"},
        {"whitespace body", 502, " \n\t ", "", "", "HTTP 502"},
        {"json null", 500, "null", "", R"(unexpected non-JSON error body: null)",
         R"(HTTP 500: unexpected non-JSON error body: null)"},
        {"latin-1 message", 400, "{\"error\":{\"message\":\"caf\xe9 closed\"}}", "",
         "caf\ufffd closed", "HTTP 400: caf\ufffd closed"},
        {"later duplicate wins", 400, R"({"error":{"message":"a","MESSAGE":"b"}})", "", "b",
         "HTTP 400: b"},
        {"message sanitised", 409,
         "{\"error\":{\"code\":\"c\\u001b[31m\",\"message\":\" a\\u202eb\\nc \"}}", "c[31m", "abc",
         "HTTP 409: abc"},
    };
    for (const auto& c : cases) {
        auto err = FromResponse(respond(c.status, c.body));
        APIError api = apiErrorOf(err);
        EXPECT_EQ(api.Status, c.status) << c.name;
        EXPECT_EQ(api.Code, c.wantCode) << c.name;
        EXPECT_EQ(api.Message, c.wantMessage) << c.name;
        // The raw body is kept as it came even when the message was cleaned.
        EXPECT_EQ(api.Body, c.body) << c.name;
        EXPECT_EQ(textOf(err), c.wantText) << c.name;
    }
}

TEST(FromResponse, HtmlPageIsJoinedIntoOneLineAndCut) {
    std::string page = "<html>\n  <head><title>500 Internal Server Error</title></head>\n<body>\n";
    for (int i = 0; i < 20; ++i)
        page += "  <p>line " + std::to_string(i) + " of the error page</p>\r\n";
    page += "</body>\n</html>\n";

    APIError api = apiErrorOf(FromResponse(respond(500, page)));
    const std::string prefix = "unexpected non-JSON error body: ";
    ASSERT_TRUE(api.Message.starts_with(prefix)) << api.Message;
    // The prefix is cut off first because the limit of 200 characters plus ellipsis applies to the
    // quoted body alone.
    std::string snippet = api.Message.substr(prefix.size());
    EXPECT_EQ(snippet.find('\n'), std::string::npos);
    EXPECT_EQ(snippet.find('\r'), std::string::npos);
    // The two spaces are the indentation of the head line; the line break itself left nothing
    // behind.
    EXPECT_TRUE(snippet.starts_with("<html>  <head><title>500")) << snippet;
    EXPECT_TRUE(snippet.ends_with("\u2026"));
    EXPECT_EQ(core::CountCodePoints(snippet), 201u);
}

TEST(FromResponse, RequestIdAndMessage) {
    auto err =
        FromResponse(respond(422, R"({"error":{"code":"invalid","message":"title missing"}})",
                             {{"x-request-id", "r1"}}));
    APIError api = apiErrorOf(err);
    // The header name was given in lower case here and as X-Request-Id in the next test; both must
    // be found.
    EXPECT_EQ(api.RequestID, "r1");
    EXPECT_EQ(api.Code, "invalid");
    EXPECT_EQ(textOf(err), "HTTP 422: title missing (request id: r1)");
}

TEST(FromResponse, RequestIdLosesControlAndBidiCharactersLikeOtherServerText) {
    auto err = FromResponse(respond(404, "", {{"X-Request-Id", "r\x1b[2J\x07id\u202e"}}));
    // Only the control bytes and the direction mark go, so the printable "[2J" remains.
    EXPECT_EQ(apiErrorOf(err).RequestID, "r[2Jid");
    EXPECT_EQ(textOf(err), "HTTP 404: resource not found (request id: r[2Jid)");
}

// Order of preference: a message decoded from the received bytes, then the read error, then a
// quote of the body. The steps pair a read error with an empty body, complete JSON, and JSON
// broken off midway.
TEST(FromResponse, UnreadableBody) {
    http::Response r = respond(500, "");
    r.bodyError = core::Error("connection reset by peer");
    EXPECT_EQ(textOf(FromResponse(r)),
              "HTTP 500: response body unreadable: connection reset by peer");

    // A message decoded from what did arrive wins over the read error.
    r = respond(400, R"({"error":{"message":"bad"}})");
    r.bodyError = core::Error("unexpected EOF");
    EXPECT_EQ(textOf(FromResponse(r)), "HTTP 400: bad");

    // A partial body that is not JSON still reports the read failure, not the fragment.
    r = respond(500, R"({"error":{"mess)");
    r.bodyError = core::Error("unexpected EOF");
    EXPECT_EQ(textOf(FromResponse(r)), "HTTP 500: response body unreadable: unexpected EOF");
}

TEST(FromResponse, BearerChallengeAcrossHeaderValues) {
    auto err = FromResponse(respond(
        401, R"({"error":{"code":"unauthorized","message":"token expired"}})",
        {{"WWW-Authenticate", R"(Basic realm="shelvora")"},
         {"www-authenticate",
          R"(Bearer realm="api", error="invalid_token", error_description="The access token expired")"},
         {"X-Request-Id", "7f3a"}}));
    APIError api = apiErrorOf(err);
    ASSERT_TRUE(api.Challenge.has_value());
    EXPECT_EQ(api.Challenge->Err, "invalid_token");
    // The parts come in this order: message, challenge in brackets, advice after a semicolon,
    // request id last. The code "unauthorized" does not appear.
    EXPECT_EQ(textOf(err),
              "HTTP 401: token expired (bearer: invalid_token: The access token expired); re-run "
              "'shelvora login' (request id: 7f3a)");
}

TEST(FromResponse, ChallengeOnlyFor401And403) {
    const std::pair<std::string, std::string> header = {"WWW-Authenticate",
                                                        R"(Bearer error="insufficient_scope")"};
    APIError forbidden = apiErrorOf(FromResponse(respond(403, "", {header})));
    ASSERT_TRUE(forbidden.Challenge.has_value());
    // An empty body leaves no message here, so the challenge follows the status directly without a
    // colon.
    EXPECT_EQ(forbidden.text(),
              "HTTP 403 (bearer: insufficient_scope); run 'shelvora logout && shelvora login' to "
              "re-register the client with the full scope set");

    // The same header that counted for 403 is ignored for 400.
    EXPECT_FALSE(apiErrorOf(FromResponse(respond(400, "", {header}))).Challenge.has_value());
    EXPECT_FALSE(
        apiErrorOf(FromResponse(respond(401, "", {{"WWW-Authenticate", R"(Bearer realm="api")"}})))
            .Challenge.has_value());
}

TEST(FromResponse, MalformedInputNeverBreaks) {
    std::string invalidUtf8 = "\xff\xfe\xc3(\xe2\x82 broken \xf0\x9f";
    std::string huge(std::size_t{1024} * 1024, 'x');
    // 10000 open brackets could use up the stack of a parser that recursed without a depth limit.
    std::string deepJson(10000, '[');
    // The last entry is built with an explicit length, since a plain literal would end at its
    // first zero byte.
    const std::vector<std::string> bodies = {
        invalidUtf8,
        huge,
        deepJson,
        "{\"error\":{\"message\":\"\xff\"}}",
        "{\"error\":",
        "\"just a string\"",
        "[1,2,3]",
        R"({"error":"flat"})",
        R"({"error":{"message":null,"code":null}})",
        std::string("\0\0\0", 3),
    };
    const std::vector<std::string> challenges = {
        R"(Bearer error="unterminated)",
        R"(Bearer error=""""")",
        R"(Bearer ,,,=,=",")",
        "Bearer error=\"\xff\xfe\"",
        "Bearer",
        "",
        ",",
        "=",
        std::string(100000, '"'),
    };
    // 3 statuses, 10 bodies and 9 challenges give 270 combinations. 401 reads the challenge, 404
    // has its fixed message and 500 quotes the body.
    for (int status : {401, 404, 500}) {
        for (const auto& body : bodies) {
            for (const auto& challenge : challenges) {
                auto err = FromResponse(respond(status, body, {{"WWW-Authenticate", challenge}}));
                ASSERT_TRUE(err.has_value());
                const APIError* api = core::As<APIError>(*err);
                ASSERT_NE(api, nullptr);
                // A quoted body takes at most 32 characters of prefix plus 201, that is 233, so
                // 300 leaves some room.
                EXPECT_LE(core::CountCodePoints(api->Message), 300u);
                std::size_t len = 0;
                // ValidUtf8At reports the length of the character at pos through len, which the
                // loop then steps by. The ASSERT ends the test at the first bad byte, before that
                // length is used.
                for (std::size_t pos = 0; pos < err->text().size(); pos += len)
                    ASSERT_TRUE(core::ValidUtf8At(err->text(), pos, len))
                        << "text must be valid UTF-8: " << core::Quote(err->text());
            }
        }
    }
}

}  // namespace
}  // namespace shelvora::apierr

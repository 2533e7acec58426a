/*
 * Feeds malformed, oversized and control-laden HTTP answers to the client and checks that each
 * ends in the expected kind of outcome and text. Every case gets its own raw socket server and its
 * own client, so no connection or state carries over. answer() frames most cases correctly,
 * leaving one thing wrong at a time; the cases about the framing itself spell out their bytes.
 */
#include "client/raw_server.hpp"
#include "client_live/live.hpp"
#include "client_live/outcomes.hpp"

namespace shelvora::client::live {
namespace {

// An HTTP/1.1 answer as raw bytes, with a Content-Length that matches the body.
std::string answer(const std::string& status, const std::string& headers, const std::string& body) {
    // `headers` is joined directly to the next header line, so each header in it must bring its
    // own line end. A body of "[]" is announced as Content-Length: 2.
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// Answers that no well-behaved service gives, so tenantsim cannot be made to give them
// either: served byte for byte from a loopback socket to the whole client stack.
TEST(HostileAnswers, BecomeTypedErrorsNeverCrashes) {
    const Call getUser = [](const Client& c) { return c.GetUser(ctx(), "2"); };
    const Call presignKey = presignKeyCall();
    // Error text is cut at 200 characters. The line breaks drop out, "<html><body>" takes 12, and
    // so 188 of the h's are expected before the ellipsis.
    const std::string html = "<html>\n<body>\n" + std::string(1 << 20, 'h') + "</body></html>";
    const std::string json = "application/json\r\n";
    struct Case {
        const char* name;
        std::string raw;
        Call call;
        Outcome kind;
        std::string text;  // the whole text, or its start when it ends in "..."
    };
    // An unreadable X-Total does not fail a list; the total is just reported as none. Control
    // characters are dropped from shown text but the printable rest of an escape stays, so
    // "\x1b[2J" becomes "[2J". The long error message has 1048512 m's and 35 bytes around them, 29
    // short of 1 MiB. The "1\x1b" literal is split from "2" because the compiler would otherwise
    // read the 2 as part of the hex escape.
    const Case cases[] = {
        {"malformed list body", answer("200 OK", "", R"([{"id":1},)"),
         listCall("/users", pager::kUsersList), Outcome::Plain, "decode users list: ..."},
        {"list nested past any sane depth", answer("200 OK", "", std::string(200000, '[')),
         listCall("/users", pager::kUsersList), Outcome::Plain, "decode users list: ..."},
        {"records member that is no list", answer("200 OK", "", R"({"records":{"id":1}})"),
         listCall("/publications/all", pager::kPublicationsList), Outcome::Plain,
         "decode list response: ..."},
        {"total that is no number", answer("200 OK", "X-Total: many\r\n", R"([{"id":1}])"),
         listCall("/users", pager::kUsersList), Outcome::Ok, "1 records, total none"},
        {"total beyond any count", answer("200 OK", "X-Total: 99999999999999999999999\r\n", "[]"),
         listCall("/users", pager::kUsersList), Outcome::Ok, "0 records, total none"},
        {"total with control characters",
         answer("200 OK",
                "X-Total: 1\x1b"
                "2\r\n",
                "[]"),
         listCall("/users", pager::kUsersList), Outcome::Ok, "0 records, total none"},
        {"malformed presign answer", answer("200 OK", "", R"({"url":)"), presignKey, Outcome::Plain,
         "decode presign response: ..."},
        {"presign fields of the wrong kind",
         answer("200 OK", "", R"({"url":"http://127.0.0.1/s","fields":{"key":5}})"), presignKey,
         Outcome::Plain, "decode presign response: ..."},
        {"megabyte of HTML as an error page", answer("502 Bad Gateway", "", html), getUser,
         Outcome::API,
         "HTTP 502: unexpected non-JSON error body: <html><body>" + std::string(200 - 12, 'h') +
             "\u2026"},
        // Just inside the 1 MiB kept of an error answer, so it still decodes.
        {"megabyte error message",
         answer("400 Bad Request", "Content-Type: " + json,
                R"({"error":{"code":"x","message":")" + std::string((1 << 20) - 64, 'm') + "\"}}"),
         getUser, Outcome::API, "HTTP 400: " + std::string(200, 'm') + "\u2026"},
        {"request id with terminal escapes",
         answer("404 Not Found", "X-Request-Id: r\x1b[2J\x1b]0;t\x07id\xe2\x80\xae\r\n", ""),
         getUser, Outcome::API, "HTTP 404: resource not found (request id: r[2J]0;tid)"},
        {"challenge with control characters",
         answer("401 Unauthorized",
                "WWW-Authenticate: Bearer error=\"invalid_token\x1b[31m\", "
                "error_description=\"gone\x07\"\r\n",
                ""),
         getUser, Outcome::API, "HTTP 401 (bearer: invalid_token[31m: gone)"},
        {"header larger than any answer needs",
         answer("200 OK", "X-Big: " + std::string(300000, 'b') + "\r\n", "{}"), getUser,
         Outcome::Network, "network error: Get \"..."},
        {"length announced beyond any memory",
         "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999\r\n\r\n{\"id\":2}", getUser,
         Outcome::Plain, "read response body: ..."},
        {"status line that is no status", "HTTP/1.1 two hundred OK\r\n\r\n{}", getUser,
         Outcome::Network, "network error: Get \"..."},
    };
    // The options hold only its address, so it is declared outside the loop to outlive every
    // client.
    core::MapEnv env;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The handler sends the same bytes whatever was asked. It holds `tc` by reference, which
        // stays valid because the table outlives the server.
        test::RawServer server([&tc](int fd) { test::RawServer::send(fd, tc.raw); });
        Options o;
        o.BaseURL = server.url("/api/v3");
        // With retries off, the 502 and the network errors are reported from the first attempt,
        // without waits.
        o.MaxRetries = kNoRetries;
        o.Injector = auth::InjectorLayer(std::make_shared<auth::staticSource>(Bearer("t")));
        o.Env = &env;
        auto c = Client::New(o);
        // Fatal because the next line dereferences the client.
        ASSERT_TRUE(c);
        expectOutcome(tc.call(*c), tc.kind, tc.text);
    }
}

}  // namespace
}  // namespace shelvora::client::live

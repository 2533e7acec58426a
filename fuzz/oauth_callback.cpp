// The login's loopback redirect server, sent raw bytes on a real connection: its request-head
// parsing, then the callback handler. Only a GET whose state matches gets the success page
// (with its no-referrer, no-store headers) and hands a result to the waiting login; everything
// else is refused and hands nothing over; an authorization error the login reports is safe
// to show.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "check.hpp"
#include "core/context.hpp"
#include "core/text.hpp"
#include "oauth/loopback_server.hpp"

namespace oauth = shelvora::oauth;
namespace core = shelvora::core;

namespace {

constexpr const char* kState = "fuzz-state";

core::Context endedContext() {
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    cancel();
    return ctx;
}

struct Fixture {
    std::unique_ptr<oauth::Server> server;
    sockaddr_in address{};
    core::Context ended = endedContext();

    Fixture() {
        auto made = oauth::NewServer();
        FUZZ_CHECK(made.has_value());
        server = std::move(*made);
        server->Arm(kState);
        std::string uri = server->RedirectURI();  // http://127.0.0.1:<port>/callback
        std::size_t colon = uri.rfind(':');
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(uri.substr(colon + 1))));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Sends the request, ends the sending side so the server sees all of it at once, and reads
// the answer until the server closes the connection.
std::string exchange(std::string_view request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(fd >= 0);
    // Connections that end in TIME_WAIT hold their local port for a minute; spreading them
    // over the loopback network's addresses keeps a long run from running out of ports.
    static std::uint32_t connections = 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F010000u | (1 + connections++ % 0xFFFE));
    FUZZ_CHECK(::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0);
    // libFuzzer's timer signal interrupts calls; an interrupted connect goes on by itself.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&fixture().address), sizeof(sockaddr_in)) !=
        0) {
        FUZZ_CHECK(errno == EINTR);
        pollfd ready{fd, POLLOUT, 0};
        while (::poll(&ready, 1, -1) < 0)
            FUZZ_CHECK(errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        FUZZ_CHECK(error == 0);
    }
    while (!request.empty()) {
        ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the server may answer and close before reading everything
        request.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            FUZZ_CHECK(errno == EINTR);
            continue;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

int statusOf(std::string_view answer) {
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12)
        return 0;
    return std::stoi(std::string(answer.substr(9, 3)));
}

void checkShowable(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = core::DecodeUtf8(text, pos);
        FUZZ_CHECK(!core::IsLatin1Control(c) && !core::IsBidiControl(c));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view request = shelvora::fuzz::AsText(data, size);
    std::string answer = exchange(request);
    int status = statusOf(answer);
    // What the callback handed to the login, if anything; the ended context only collects.
    auto handed = fixture().server->Wait(fixture().ended, "", false);
    bool handedOver = handed.has_value() || !core::Is(handed.error(), core::ErrCanceled());

    FUZZ_CHECK(handedOver == (status == 200));
    if (!handedOver)
        return 0;
    // Empty lines may precede the request line; nothing else may.
    FUZZ_CHECK(request.substr(request.find_first_not_of("\r\n")).starts_with("GET /"));
    FUZZ_CHECK(answer.find("\r\nReferrer-Policy: no-referrer\r\n") != std::string::npos);
    FUZZ_CHECK(answer.find("\r\nCache-Control: no-store\r\n") != std::string::npos);
    if (handed)
        FUZZ_CHECK(!handed->empty());
    else
        checkShowable(handed.error().text());
    return 0;
}

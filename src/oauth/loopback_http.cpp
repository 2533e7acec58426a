/*
 * Runs a small pool of threads that accept loopback connections, read one request head from each,
 * pass it to the handler and send back its answer. A worker loops in work(), waiting for a
 * connection or the stop signal, and serve() handles one socket from first read to close. The sets
 * of open and answering sockets, shared under one mutex, let close() shut down sockets that
 * workers are blocked on while sparing those with an answer under way. Since close() joins the
 * workers, a handler must not call it on its own thread.
 */
#include "oauth/loopback_http.hpp"

#include "http/status.hpp"

namespace shelvora::oauth::detail {

namespace {

// Request bytes left unread when the connection closes would make the system reset it, which
// can cost the client the answer it was sent; what has already arrived is read first.
constexpr std::size_t kDiscardBeforeClose = 64UZ * 1024;

// Content-Length states the full body size even when `withBody` is false, because an answer to
// HEAD gives the length GET would have had. Header names and values are written as they are, so
// they must not contain line breaks.
std::string serialize(const loopbackResponse& res, bool withBody) {
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " +
                      http::StatusText(res.status) + "\r\nContent-Type: " + res.contentType +
                      "\r\nContent-Length: " + std::to_string(res.body.size()) +
                      "\r\nConnection: close\r\n";
    for (const auto& [name, value] : res.headers)
        out.append(name).append(": ").append(value).append("\r\n");
    out += "\r\n";
    if (withBody)
        out += res.body;
    return out;
}

loopbackResponse plainError(int status) {
    return plainTextResponse(status, std::to_string(status) + " " + http::StatusText(status));
}

// Sends all of `data`, each wait for room bounded by `timeout`.
void sendAll(int sock, std::string_view data, std::chrono::seconds timeout) {
    // A wait that runs out or a failed send ends the loop with the rest of the data dropped, and
    // the caller is not told.
    while (!data.empty() &&
           platform::WaitSocketWritable(sock, std::chrono::steady_clock::now() + timeout)) {
        long n = platform::SendSome(sock, data.data(), data.size());
        if (n <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

loopbackResponse plainTextResponse(int status, std::string text) {
    return {status,
            "text/plain; charset=utf-8",
            {{"X-Content-Type-Options", "nosniff"}},
            std::move(text)};
}

core::Result<std::unique_ptr<loopbackHTTP>> loopbackHTTP::Start(loopbackHandler handler,
                                                                std::chrono::seconds requestTimeout,
                                                                std::size_t workers) {
    auto listener = platform::ListenLoopback();
    if (!listener)
        return core::Fail(listener.error());
    // The private constructor is out of reach of make_unique, hence `new`. From here the object
    // owns the listener, so the failure return below closes it through the destructor.
    std::unique_ptr<loopbackHTTP> server(
        new loopbackHTTP(std::move(handler), requestTimeout, *listener));
    if (server->stopping_.fd() < 0 || server->port_ <= 0)
        return core::Fail("loopback server: cannot set up its listener");
    // Threads start last, when every member they use is ready. The raw pointer stays valid because
    // the destructor joins them before the object goes.
    for (std::size_t i = 0; i < workers; ++i)
        server->workers_.emplace_back([self = server.get()] { self->work(); });
    return server;
}

loopbackHTTP::loopbackHTTP(loopbackHandler handler, std::chrono::seconds requestTimeout,
                           int listener)
    : handler_(std::move(handler)),
      requestTimeout_(requestTimeout),
      listener_(listener),
      port_(platform::LocalAddress(listener).port) {}

loopbackHTTP::~loopbackHTTP() {
    close();
}

void loopbackHTTP::close() {
    // The destructor may come here after an explicit close(); the flag makes that second run a
    // no-op, and a concurrent caller waits until the first has finished.
    std::call_once(closed_, [this] {
        {
            // Setting the flag and walking open_ under one lock leaves no gap: a socket is either
            // in the set and shut down here, or meets `closing_` in track() and is refused.
            std::lock_guard lock(mu_);
            closing_ = true;
            for (int sock : open_)
                if (!answering_.contains(sock))
                    platform::ShutdownSocket(sock);
        }
        // Workers are woken, then joined, and only then is the listener closed, as they use its
        // descriptor until they return.
        stopping_.wake();
        for (auto& worker : workers_)
            worker.join();
        // Connections still waiting in the backlog are refused when the listener closes.
        platform::CloseSocket(listener_);
    });
}

void loopbackHTTP::work() {
    while (platform::WaitAcceptable(listener_, stopping_.fd())) {
        int sock = platform::AcceptConnection(listener_);
        if (sock >= 0)
            serve(sock);
    }
}

void loopbackHTTP::serve(int sock) {
    if (track(sock)) {
        // Computed once and not renewed by a read, so a client that trickles single bytes still
        // runs out of time.
        auto deadline = std::chrono::steady_clock::now() + requestTimeout_;
        std::string received;
        std::size_t end = std::string::npos;
        char buffer[4096];
        // The size is tested before a read, so up to 16384 + 4096 = 20480 bytes can be held when
        // the loop stops.
        while ((end = requestHeadEnd(received)) == std::string::npos &&
               received.size() <= kMaxRequestHead && platform::WaitSocketReadable(sock, deadline)) {
            long n = platform::ReceiveSome(sock, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        std::optional<loopbackResponse> response;
        bool withBody = true;
        // A head that ends past the limit, say at 17000, falls through to the 431 branch. A
        // timeout or disconnect with an incomplete head inside the limit matches neither branch,
        // and the connection is closed without an answer.
        if (end != std::string::npos && end <= kMaxRequestHead) {
            // Marked before the handler runs: what it hands over may lead to close().
            answering(sock);
            auto head = parseRequestHead(std::string_view(received).substr(0, end));
            response = head ? handler_(*head) : plainError(400);
            withBody = !head || head->method != "HEAD";
        } else if (received.size() > kMaxRequestHead) {
            response = plainError(431);
        }
        if (response) {
            sendAll(sock, serialize(*response, withBody), requestTimeout_);
            // Only the sending side ends here, so the client sees the end of the answer while its
            // leftover bytes can still be read.
            platform::ShutdownSending(sock);
            platform::DiscardPending(sock, kDiscardBeforeClose);
        }
        untrack(sock);
    }
    // Outside the `if` so that a socket refused by track() is closed too.
    platform::ShutdownSocket(sock);
    platform::CloseSocket(sock);
}

bool loopbackHTTP::track(int sock) {
    std::lock_guard lock(mu_);
    if (closing_)
        return false;
    open_.insert(sock);
    return true;
}

void loopbackHTTP::answering(int sock) {
    std::lock_guard lock(mu_);
    answering_.insert(sock);
}

void loopbackHTTP::untrack(int sock) {
    // Under the lock before the descriptor is closed, so close() never shuts down a number the
    // system has handed out again.
    std::lock_guard lock(mu_);
    open_.erase(sock);
    answering_.erase(sock);
}

}  // namespace shelvora::oauth::detail

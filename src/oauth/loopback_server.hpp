#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"

namespace shelvora::oauth {

// The loopback redirect server of one login (RFC 8252): HTTP on 127.0.0.1 with a port the
// system picks, answering only GET /callback. A callback whose `state` matches the armed one
// gets a short page and hands its code (or its authorization error) to Wait; the first one
// handed over decides, later ones still get their page. Anything else is refused: 404 for
// other paths and methods, 400 "unexpected state" for a wrong or missing state, and every
// callback before Arm. Each connection has 5 seconds for its request and is closed after the
// answer.
class Server {
  public:
    struct Impl;
    explicit Server(std::unique_ptr<Impl> impl);
    // Closes the server if Close was not called.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // "http://127.0.0.1:<port>/callback".
    std::string RedirectURI() const;
    // Sets the state a callback must carry; call it before the browser can get there.
    void Arm(std::string state);
    // The authorization code, once a callback is handed over; fails when `ctx` ends first
    // ("oauth: login timed out / cancelled: ..."), with the callback's authorization error,
    // when `issParam` is set and `iss` is not exactly `issuer` (RFC 9207), or without a code.
    core::Result<std::string> Wait(const core::Context& ctx, std::string_view issuer,
                                   bool issParam);
    // Stops listening and ends every open connection at once; later calls do nothing.
    core::Status Close();

  private:
    std::unique_ptr<Impl> impl_;
};

// Starts a server listening on 127.0.0.1, port 0.
core::Result<std::unique_ptr<Server>> NewServer();

// "oauth: authorization error: <code> (server said: "<description>")", both sanitised; without
// a description only the code.
core::Error authorizeError(std::string_view code, std::string_view description);

}  // namespace shelvora::oauth

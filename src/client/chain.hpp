#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "client/retry.hpp"
#include "http/message.hpp"

namespace shelvora::client {

// Puts a layer over a transport; the credential injector reaches the chain this way, so the
// client needs no knowledge of where credentials come from.
using TransportWrapper =
    std::function<std::shared_ptr<http::Transport>(std::shared_ptr<http::Transport> inner)>;

struct ChainOptions {
    std::shared_ptr<http::Transport> platform;  // the curl transport, or a fake in tests
    std::string userAgent;
    bool verbose = false;
    bool debug = false;
    std::ostream* debugOut = nullptr;  // required when verbose or debug is set
    retryConfig retry;                 // every field set
    TransportWrapper injector;         // none: requests go out without credentials
};

// The transport chain, outermost first: injector → retry → trace → debug (only when asked
// for) → base → platform. A refreshed credential replays a call through the retry layer, and
// every attempt gets its own request id and diagnostic lines.
std::shared_ptr<http::Transport> buildChain(ChainOptions options);

}  // namespace shelvora::client

#pragma once

#include <memory>

#include "client/options.hpp"
#include "http/message.hpp"

namespace shelvora::client {

// The transport chain, outermost first: injector → retry → trace → debug (only when asked
// for) → base → platform. A refreshed credential replays a call through the retry layer, and
// every attempt gets its own request id and diagnostic lines. `options.Platform` must be set,
// and `options.DebugOut` too when diagnostics are asked for.
std::shared_ptr<http::Transport> buildChain(const Options& options);

}  // namespace shelvora::client

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "client/retry.hpp"
#include "core/env.hpp"
#include "http/message.hpp"

namespace shelvora::client {

// Puts a layer over a transport; the credential injector reaches the chain this way, so the
// client needs no knowledge of where credentials come from.
using TransportWrapper =
    std::function<std::shared_ptr<http::Transport>(std::shared_ptr<http::Transport> inner)>;

// Repeats of a call after its first attempt.
inline constexpr int kDefaultMaxRetries = 3;
inline constexpr int kNoRetries = 0;

// Everything a client is built from. A default-constructed field is a working default.
struct Options {
    std::string BaseURL;  // as produced by baseURL
    // The credential layer over the retry layer; none sends every request without credentials.
    TransportWrapper Injector;
    std::string UserAgent;  // empty: no User-Agent header
    bool Verbose = false;
    bool Debug = false;
    std::ostream* DebugOut = nullptr;     // standard error when null
    int MaxRetries = kDefaultMaxRetries;  // a negative count is taken as kNoRetries
    Duration RetryBase = std::chrono::milliseconds(500);
    Duration RetryMaxDelay = std::chrono::seconds(30);
    std::function<WallClock::time_point()> Now = [] { return WallClock::now(); };
    WaitFunc Wait = realWait;
    RandNFunc RandN = defaultRandN;
    // The platform transport; a libcurl transport reading its settings from Env when null.
    std::shared_ptr<http::Transport> Platform;
    const core::Env* Env = nullptr;  // the process environment when null
};

}  // namespace shelvora::client

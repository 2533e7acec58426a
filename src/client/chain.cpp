/*
 * Builds the layers from the inside out: each step wraps the chain so far, so the wrapper added
 * last sees a request first.
 */
#include "client/chain.hpp"

#include <algorithm>

#include "client/layers.hpp"

namespace shelvora::client {

namespace {

retryConfig retryConfigFor(const Options& o) {
    // A retry limit below kNoRetries is raised to it.
    return {.max = std::max(o.MaxRetries, kNoRetries),
            .base = o.RetryBase,
            .maxDelay = o.RetryMaxDelay,
            .now = o.Now,
            .wait = o.Wait,
            .randN = o.RandN};
}

}  // namespace

std::shared_ptr<http::Transport> buildChain(const Options& options) {
    std::shared_ptr<http::Transport> chain =
        std::make_shared<baseTransport>(options.Platform, options.UserAgent);
    // DebugOut is dereferenced only in this branch, so it may be null when both flags are off.
    if (options.Verbose || options.Debug)
        chain =
            std::make_shared<debugTransport>(std::move(chain), options.Debug, *options.DebugOut);
    chain = std::make_shared<traceTransport>(std::move(chain));
    chain = std::make_shared<retryTransport>(std::move(chain), retryConfigFor(options));
    if (options.Injector)
        chain = options.Injector(std::move(chain));
    return chain;
}

}  // namespace shelvora::client

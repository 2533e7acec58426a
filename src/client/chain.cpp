#include "client/chain.hpp"

#include "client/layers.hpp"

namespace shelvora::client {

std::shared_ptr<http::Transport> buildChain(ChainOptions options) {
    std::shared_ptr<http::Transport> chain =
        std::make_shared<baseTransport>(std::move(options.platform), options.userAgent);
    if (options.verbose || options.debug)
        chain = std::make_shared<debugTransport>(std::move(chain), options.verbose, options.debug,
                                                 *options.debugOut);
    chain = std::make_shared<traceTransport>(std::move(chain));
    chain = std::make_shared<retryTransport>(std::move(chain), std::move(options.retry));
    if (options.injector)
        chain = options.injector(std::move(chain));
    return chain;
}

}  // namespace shelvora::client

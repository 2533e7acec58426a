/*
 * Supplies the defaults for Factory members that were left empty: the keyring store, the terminal
 * password reader and the system clock. An override, when set, is used instead of the default,
 * never together with it.
 */
#include "cmd/factory.hpp"

#include <unistd.h>

#include "auth/keyring_store.hpp"
#include "platform/password.hpp"

namespace shelvora::cmd {

std::shared_ptr<const auth::TokenStore> Factory::tokens() const {
    if (tokenStore)
        return tokenStore;
    return std::make_shared<const auth::keyringStore>();
}

core::Result<std::string> Factory::readPassword(const core::Context& ctx,
                                                const std::function<void()>& prompt) const {
    if (passwordReader) {
        // The replacement reader receives only the context, so the prompt is shown here;
        // ReadPassword is handed the prompt to show itself.
        prompt();
        return passwordReader(ctx);
    }
    return platform::ReadPassword(ctx, STDIN_FILENO, prompt);
}

core::SystemTime Factory::now() const {
    return clock ? clock() : std::chrono::system_clock::now();
}

}  // namespace shelvora::cmd

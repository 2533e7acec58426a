/*
 * Picks the base folder for per-user configuration from the given environment, without checking
 * that it exists.
 */
#include "platform/config_dir.hpp"

#include "platform/file_system.hpp"

namespace shelvora::platform {

core::Result<std::string> UserConfigDir(const core::Env& env) {
    std::string xdg = env.value("XDG_CONFIG_HOME");
    // A relative value such as "conf" is ignored, and $HOME decides.
    if (!xdg.empty() && xdg.front() == '/')
        return xdg;
    std::string home = env.value("HOME");
    if (home.empty())
        return core::Fail(
            "cannot locate the configuration directory: $HOME is not set and $XDG_CONFIG_HOME "
            "is not an absolute path");
    return JoinPath(home, ".config");
}

}  // namespace shelvora::platform

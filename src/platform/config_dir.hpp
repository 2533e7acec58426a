#pragma once

#include <string>

#include "core/env.hpp"
#include "core/result.hpp"

namespace shelvora::platform {

// The per-user configuration directory: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config. Fails when neither can be used.
core::Result<std::string> UserConfigDir(const core::Env& env);

}  // namespace shelvora::platform

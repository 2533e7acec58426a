#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/env.hpp"
#include "core/result.hpp"

namespace shelvora::platform {

// Starts the user's web browser on `url` and returns without waiting for it. $BROWSER, when
// set, is a list of commands separated by ":" and tried in order (the convention other tools
// follow): "%s" in a command stands for the URL, otherwise the URL becomes its last argument.
// Without $BROWSER, xdg-open opens the desktop's default browser. Programs are looked up in
// the PATH of `env`; the URL is always one argument of its own, never text a shell reads. The
// browser gets /dev/null as its standard streams and a session of its own, so neither its
// messages nor an interrupt of this program reach it. Fails when no command could be started.
core::Status OpenInBrowser(std::string_view url, const core::Env& env);

namespace detail {

// The argument lists OpenInBrowser tries, in order. Words are split at blanks; single and
// double quotes group words, and "%%" stands for a literal "%".
std::vector<std::vector<std::string>> browserCommands(std::string_view browserVar,
                                                      std::string_view url);

}  // namespace detail

}  // namespace shelvora::platform

#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "tenantsim/server.hpp"

namespace shelvora::tenantsim {

struct CommandLine {
    ServerOptions options;
    bool help = false;
};

// Parses the arguments after the program name; "--flag value" and "--flag=value" both work.
core::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

}  // namespace shelvora::tenantsim

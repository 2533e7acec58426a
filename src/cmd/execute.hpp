#pragma once

#include <string>
#include <vector>

#include "cmd/factory.hpp"
#include "cmd/root.hpp"
#include "core/result.hpp"

namespace shelvora::cmd {

// Runs one command: signal capture, telemetry, the command tree; returns its outcome.
core::Status Execute(const Factory& factory, const std::vector<std::string>& args,
                     const RootConstructor& rootConstructor = NewRootCmd);

// Execute, then the process ending: "shelvora: <error>" on standard error and the exit code.
int Main(const Factory& factory, const std::vector<std::string>& args,
         const RootConstructor& rootConstructor = NewRootCmd);

}  // namespace shelvora::cmd

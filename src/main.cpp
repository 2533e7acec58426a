/*
 * Prepares the process, passes its streams and environment to the command layer and hands the
 * outcome to ExitAfterRun.
 */
#include <iostream>

#include "cmd/execute.hpp"
#include "core/env.hpp"
#include "platform/allocator.hpp"
#include "platform/process_exit.hpp"
#include "platform/process_streams.hpp"

int main(int argc, char** argv) {
    using namespace shelvora;
    platform::TuneAllocator();
    platform::EnsureStandardDescriptors();
    // Has to precede the first use of the standard streams; afterwards C and C++ output are no
    // longer ordered with each other.
    std::ios::sync_with_stdio(false);
    core::ProcessEnv env;
    cmd::Factory factory{
        .io = platform::ProcessStreams(),
        .env = env,
        .stdinIsTerminal = platform::StdinIsTerminal,
        .captureSignals = true,
        .credentialLayer = {},
        .apiTransport = nullptr,
    };
    // Main flushes the output streams and telemetry before it returns.
    platform::ExitAfterRun(cmd::Main(factory, std::vector<std::string>(argv + 1, argv + argc)));
}

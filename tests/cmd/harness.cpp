/*
 * Runs the command line in process, with string streams in place of the standard ones and a
 * temporary directory as home. The streams are new for each run, while the environment, the home
 * directory and the injected transports and hooks belong to the harness and carry over between
 * runs.
 */
#include "harness.hpp"

#include <fstream>
#include <sstream>

#include <stdlib.h>

#include "cmd/execute.hpp"

namespace shelvora::testing {

CommandHarness::CommandHarness() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "shelvora-cmd-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    env_.set("HOME", home_.string());
    env_.set("XDG_CONFIG_HOME", (home_ / ".config").string());
}

CommandHarness::~CommandHarness() {
    // The error_code overload reports failure without throwing, which a destructor must avoid.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
}

RunResult CommandHarness::run(const std::vector<std::string>& args, const RunOptions& options) {
    std::istringstream in(options.stdinText);
    std::ostringstream out;
    std::ostringstream err;
    // The factory points to the local streams, so it mustn't be used after this call returns.
    cmd::Factory factory{
        .io = {.in = &in,
               .out = &out,
               .err = &err,
               .stdinIsTerminal = options.stdinIsTerminal,
               .stdoutIsTerminal = options.stdoutIsTerminal,
               .stderrIsTerminal = options.stderrIsTerminal,
               .terminalWidth = options.terminalWidth},
        .env = env_,
        .stdinIsTerminal = [tty = options.stdinIsTerminal] { return tty; },
        .captureSignals = options.captureSignals,
        .credentialLayer = {},
        .apiTransport = transport,
        .tokenStore = tokenStore,
        .browserOpener = browserOpener,
        .passwordReader = passwordReader,
        .oauthTransport = oauthTransport,
        .clock = clock,
    };
    RunResult result;
    result.exitCode = cmd::Main(factory, args, root);
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::string CommandHarness::readConfig() const {
    // A missing file reads as an empty string.
    std::ifstream f(configFile());
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void CommandHarness::writeConfig(const std::string& yaml) const {
    // An output stream doesn't create directories, so they have to exist first. Any earlier config
    // is overwritten.
    std::filesystem::create_directories(configDir());
    std::ofstream(configFile()) << yaml;
}

}  // namespace shelvora::testing

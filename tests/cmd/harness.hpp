#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auth/login.hpp"
#include "auth/token_store.hpp"
#include "cmd/root.hpp"
#include "core/env.hpp"
#include "http/message.hpp"

namespace shelvora::testing {

struct RunOptions {
    std::string stdinText;
    bool stdinIsTerminal = false;
    bool stdoutIsTerminal = false;
    bool stderrIsTerminal = false;
    int terminalWidth = 0;
    // Turn SIGINT into cancellation of the run, as the real process does.
    bool captureSignals = false;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the command tree in-process with string streams, a private environment and a
// throw-away configuration folder, the way the process entry would.
class CommandHarness {
  public:
    CommandHarness();
    ~CommandHarness();
    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});

    core::MapEnv& env() { return env_; }
    std::filesystem::path configDir() const { return home_ / ".config" / "shelvora"; }
    std::filesystem::path configFile() const { return configDir() / "config.yaml"; }
    std::string readConfig() const;
    void writeConfig(const std::string& yaml) const;

    // The API client's transport for every run; null means libcurl.
    std::shared_ptr<http::Transport> transport;
    // The authorization server's transport for every run; null means libcurl.
    std::shared_ptr<http::Transport> oauthTransport;
    // The credential records; null means the desktop keychain.
    std::shared_ptr<const auth::TokenStore> tokenStore;
    auth::BrowserOpener browserOpener;
    std::function<core::Result<std::string>(const core::Context&)> passwordReader;
    std::function<core::SystemTime()> clock;
    // How the command tree is built; tests add commands of their own here.
    cmd::RootConstructor root = cmd::NewRootCmd;

  private:
    std::filesystem::path home_;
    core::MapEnv env_;
};

}  // namespace shelvora::testing

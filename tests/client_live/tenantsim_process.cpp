/*
 * Runs the tenantsim executable as a child process with a temporary directory and talks to it over
 * loopback. The constructor spawns it and polls for a ready file, whose JSON supplies the port and
 * token that adminGet uses. The destructor stops the child before it removes the directory; a pid_
 * of -1 means there is no child to stop.
 */
#include "client_live/tenantsim_process.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace shelvora::client::live {

TenantsimProcess::TenantsimProcess(const std::vector<std::string>& args) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "shelvora-tenantsim-XXXXXX").string();
    // mkdtemp fills in the X's in place, hence the writable string. On failure dir_ stays empty
    // and the destructor removes nothing.
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    dir_ = pattern;
    const std::string readyFile = dir_ + "/ready.json";

    std::vector<std::string> argStrings{std::string(SHELVORA_BINARY_DIR) + "/tenantsim",
                                        "--ready-file", readyFile};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // These pointers refer into argStrings, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its start-up banner would only clutter the test output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    // Waits for the ready file (written by rename once it listens), or for an early exit.
    for (int i = 0; i < 3000; ++i) {
        if (std::ifstream in(readyFile); in) {
            facts_ = nlohmann::json::parse(in, nullptr, false);
            if (facts_.is_discarded())
                facts_ = {};
            return;
        }
        int status = 0;
        // This call has already reaped the child. Clearing pid_ keeps the destructor from
        // signalling a process number that may since have been reused.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        // 3000 rounds of 10 ms bound the wait at roughly 30 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TenantsimProcess::~TenantsimProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty())
        std::filesystem::remove_all(dir_);
}

nlohmann::json TenantsimProcess::adminGet(const std::string& path) const {
    httplib::Client c("127.0.0.1", facts_.value("port", 0));
    c.set_read_timeout(30, 0);
    c.set_bearer_token_auth(facts_.value("token", ""));
    auto res = c.Get(path);
    if (!res || res->status != 200)
        return {};
    return nlohmann::json::parse(res->body, nullptr, false);
}

}  // namespace shelvora::client::live

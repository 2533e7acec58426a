#include "support/tenantsim_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace shelvora::testsupport {

namespace {

pid_t spawnQuietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its start-up banner would only clutter the test output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start tenantsim");
    return pid;
}

}  // namespace

TenantsimProcess::TenantsimProcess(const std::vector<std::string>& args, bool tls) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "shelvora-tenantsim-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create tenantsim's scratch folder");
    dir_ = pattern;
    const std::string readyFile = dir_ + "/ready.json";

    std::vector<std::string> argv{std::string(SHELVORA_BINARY_DIR) + "/tenantsim", "--addr",
                                  "127.0.0.1:0", "--ready-file", readyFile};
    if (tls) {
        argv.emplace_back("--tls-dir");
        argv.push_back(dir_ + "/tls");
    }
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawnQuietly(std::move(argv));

    // The file appears complete (it is renamed into place) once the service listens. The limit
    // only keeps a broken start from hanging the suite.
    for (int attempt = 0; !std::filesystem::exists(readyFile); ++attempt) {
        int status = 0;
        if (attempt == 3000 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
            stop();
            throw std::runtime_error("tenantsim did not become ready");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto facts = nlohmann::json::parse(std::ifstream(readyFile));
    host_ = facts["host"].get<std::string>();
    caFile_ = facts.value("ca_file", "");
    origin_ = facts["origin"].get<std::string>();
    baseUrl_ = facts["base_url"].get<std::string>();
    token_ = facts["token"].get<std::string>();
}

TenantsimProcess::~TenantsimProcess() {
    stop();
}

void TenantsimProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (!dir_.empty())
        std::filesystem::remove_all(dir_);
}

httplib::Client TenantsimProcess::client() const {
    httplib::Client c(origin_);
    if (!caFile_.empty())
        c.set_ca_cert_path(caFile_);
    c.set_read_timeout(30, 0);
    return c;
}

httplib::Result TenantsimProcess::apiGet(const std::string& path) const {
    return client().Get("/api/v3" + path, auth());
}

nlohmann::json TenantsimProcess::state() const {
    auto res = client().Get("/_sim/state", auth());
    if (!res || res->status != 200)
        throw std::runtime_error("GET /_sim/state failed");
    return nlohmann::json::parse(res->body);
}

void TenantsimProcess::addFault(const std::string& spec) const {
    auto res = client().Post("/_sim/faults", auth(), nlohmann::json{{"spec", spec}}.dump(),
                             "application/json");
    if (!res || res->status / 100 != 2)
        throw std::runtime_error("adding the fault failed: " + spec);
}

}  // namespace shelvora::testsupport

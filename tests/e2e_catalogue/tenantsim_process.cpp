/*
 * Starts the simulated tenant as a child process and gives tests access to its API and control
 * routes. The constructor blocks until the service has written its ready file and takes the
 * address, token and CA from there, so the other methods can rely on those fields. Failures to
 * start or control the service throw, whereas apiGet hands back the raw result for the test to
 * judge.
 */
#include "e2e_catalogue/tenantsim_process.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace shelvora::testing {

TenantsimProcess::TenantsimProcess(const std::string& seed, const std::filesystem::path& scratch,
                                   bool tls, const std::vector<std::string>& extraArgs) {
    auto readyFile = scratch / "tenantsim-ready.json";
    // A file left from an earlier start in the same folder would end the wait at once and supply
    // an outdated port and token.
    std::filesystem::remove(readyFile);
    // Port 0 lets the system pick a free port, so the real one is known only from the ready file.
    std::vector<std::string> args{"--addr", "127.0.0.1:0",  "--seed",
                                  seed,     "--ready-file", readyFile.string()};
    if (tls) {
        args.push_back("--tls-dir");
        args.push_back((scratch / "tls").string());
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<ChildProcess>(std::string(SHELVORA_BINARY_DIR) + "/tenantsim", args,
                                              std::map<std::string, std::string>{});
    // The file appears complete (it is renamed into place) once the service listens. The limit
    // only keeps a broken start from hanging the suite.
    for (int attempt = 0; !std::filesystem::exists(readyFile); ++attempt) {
        // 3000 waits of 10 ms make about 30 seconds.
        if (attempt == 3000)
            throw std::runtime_error("tenantsim did not become ready");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto facts = nlohmann::json::parse(std::ifstream(readyFile));
    host_ = facts["host"].get<std::string>();
    // Optional, unlike the other facts: when it is absent, client() keeps its default CA settings.
    caFile_ = facts.value("ca_file", "");
    origin_ = facts["origin"].get<std::string>();
    baseUrl_ = facts["base_url"].get<std::string>();
    token_ = facts["token"].get<std::string>();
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
    // The result is empty when no response came, so it is tested before the status is read.
    if (!res || res->status != 200)
        throw std::runtime_error("GET /_sim/state failed");
    return nlohmann::json::parse(res->body);
}

void TenantsimProcess::addFault(const std::string& spec) const {
    auto res = client().Post("/_sim/faults", auth(), nlohmann::json{{"spec", spec}}.dump(),
                             "application/json");
    // Integer division accepts the whole 2xx range: 204 / 100 is 2, 404 / 100 is 4.
    if (!res || res->status / 100 != 2)
        throw std::runtime_error("adding the fault failed: " + spec);
}

}  // namespace shelvora::testing

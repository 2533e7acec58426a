#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tenantsim/server.hpp"

namespace shelvora::testing {

// One tenant in this process, served over loopback to the CLI running as its own process.
struct Tenant {
    explicit Tenant(std::string_view seed, std::chrono::seconds urlTtl = std::chrono::seconds(900),
                    std::vector<std::string> faults = {}) {
        tenantsim::ServerOptions options;
        options.seed = tenantsim::ParseSeedSpec(seed).value();
        options.urlTtl = urlTtl;
        options.faults = std::move(faults);
        sim = tenantsim::Server::Start(std::move(options)).value();
    }

    // A request straight to the service as the admin.
    nlohmann::json call(const std::string& method, const std::string& path,
                        const nlohmann::json& body = nullptr) {
        httplib::Client client("127.0.0.1", sim->port());
        httplib::Headers headers = {{"Authorization", "Bearer " + sim->token()},
                                    {"Idempotency-Key", "e2e-" + std::to_string(++keys)}};
        std::string text = body.is_null() ? "" : body.dump();
        auto res = method == "GET"      ? client.Get(path, headers)
                   : method == "DELETE" ? client.Delete(path, headers)
                                        : client.Post(path, headers, text, "application/json");
        if (!res || res->status >= 300)
            throw std::runtime_error(method + " " + path + " failed");
        return res->body.empty() ? nlohmann::json() : nlohmann::json::parse(res->body);
    }
    nlohmann::json get(const std::string& apiPath) { return call("GET", "/api/v3" + apiPath); }
    // The rule's id, under which /_sim/faults counts its hits.
    int addFault(const std::string& spec) {
        return call("POST", "/_sim/faults", nlohmann::json{{"spec", spec}})["id"].get<int>();
    }
    void clearFaults() { call("DELETE", "/_sim/faults"); }

    // The environment that points the CLI at this tenant with its token.
    std::map<std::string, std::string> env(std::map<std::string, std::string> base) const {
        base["SHELVORA_HOST"] = sim->baseUrl();
        base["SHELVORA_TOKEN"] = sim->token();
        base["no_proxy"] = "127.0.0.1";
        return base;
    }

    std::unique_ptr<tenantsim::Server> sim;
    int keys = 0;
};

// Snapshot folders in a backup repository and whether each is complete (has its manifest).
// The repository's lock file is no snapshot.
inline std::map<std::string, bool> Snapshots(const std::string& repo) {
    std::map<std::string, bool> out;
    if (!std::filesystem::exists(repo))
        return out;
    for (const auto& entry : std::filesystem::directory_iterator(repo)) {
        if (entry.is_directory())
            out[entry.path().string()] = std::filesystem::exists(entry.path() / "manifest.json");
    }
    return out;
}

}  // namespace shelvora::testing

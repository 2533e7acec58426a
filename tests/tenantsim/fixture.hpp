#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tenantsim/server.hpp"

namespace shelvora::tenantsim::testing {

using Json = nlohmann::json;

// A tenantsim started in-process on a free port with a small seed, and a client for it.
class TenantsimTest : public ::testing::Test {
  protected:
    void SetUp() override { start(options()); }
    void TearDown() override { server_.reset(); }

    virtual ServerOptions options() {
        ServerOptions o;
        o.seed = ParseSeedSpec(
                     "publications=30,authorities=12,collections=3,hard-copies=20,users=4,"
                     "tasks=9,assets=5,covers=4,asset-bytes=600")
                     .value();
        o.token = "test-token";
        o.adminPassword = "admin-password";
        return o;
    }

    void start(ServerOptions o) {
        auto started = Server::Start(std::move(o));
        ASSERT_TRUE(started) << started.error().text();
        server_ = std::move(*started);
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(10, 0);
        return c;
    }

    httplib::Headers auth(const std::map<std::string, std::string>& extra = {}) const {
        httplib::Headers h = {{"Authorization", "Bearer " + server_->token()}};
        for (const auto& [k, v] : extra)
            h.emplace(k, v);
        return h;
    }

    httplib::Result get(const std::string& path) {
        return client().Get(("/api/v3" + path).c_str(), auth());
    }
    httplib::Result del(const std::string& path) {
        return client().Delete(("/api/v3" + path).c_str(), auth());
    }
    httplib::Result write(const std::string& method, const std::string& path,
                          const std::string& body, const std::string& key = "") {
        httplib::Headers h =
            auth({{"Idempotency-Key", key.empty() ? "k-" + std::to_string(++keys_) : key}});
        auto c = client();
        std::string url = "/api/v3" + path;
        return method == "POST" ? c.Post(url.c_str(), h, body, "application/json")
                                : c.Patch(url.c_str(), h, body, "application/json");
    }
    httplib::Result post(const std::string& path, const Json& body) {
        return write("POST", path, body.dump());
    }
    httplib::Result patch(const std::string& path, const Json& body) {
        return write("PATCH", path, body.dump());
    }

    static Json body(const httplib::Result& res) { return Json::parse(res->body, nullptr, false); }
    static std::string errorMessage(const httplib::Result& res) {
        Json b = body(res);
        return b.is_object() && b.contains("error") ? b["error"].value("message", "") : "";
    }
    static std::string errorCode(const httplib::Result& res) {
        Json b = body(res);
        return b.is_object() && b.contains("error") ? b["error"].value("code", "") : "";
    }

    std::unique_ptr<Server> server_;
    int keys_ = 0;
};

}  // namespace shelvora::tenantsim::testing

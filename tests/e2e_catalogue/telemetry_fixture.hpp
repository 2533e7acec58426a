#pragma once

#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_catalogue/catalogue_fixture.hpp"

namespace shelvora::testing {

using Json = nlohmann::json;

// A header of a logged request, whatever the case its name arrived in.
inline std::string headerOf(const Json& request, const std::string& name) {
    for (const auto& [key, value] : request["headers"].items()) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value.get<std::string>();
    }
    return "";
}

// An attribute's value as its JSON text: "\"ok\"" for a text, "\"1\"" for an integer.
inline std::string attribute(const Json& span, const std::string& key) {
    for (const auto& a : span.value("attributes", Json::array())) {
        if (a["key"] == key)
            return a["value"].begin().value().dump();
    }
    return "";
}

// The CLI as a development build with telemetry forced on, exporting to tenantsim's sink.
class TelemetryE2E : public CatalogueE2E {
  protected:
    std::map<std::string, std::string> tracedEnv() const {
        auto env = this->env();
        env["SHELVORA_TELEMETRY"] = "on";
        env["OTEL_EXPORTER_OTLP_ENDPOINT"] = sim_->origin();
        return env;
    }
    ProcessResult traced(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extra = {}) {
        auto env = tracedEnv();
        for (const auto& [k, v] : extra)
            env[k] = v;
        return RunProcess(ShelvoraBinary(), args, env);
    }
    Json sink() const {
        auto res = sim_->client().Get("/_sim/traces", sim_->auth());
        EXPECT_TRUE(res && res->status == 200);
        return Json::parse(res->body);
    }
    // Every span of every export, each with the name of the tracer that made it.
    std::vector<Json> spans() const {
        std::vector<Json> out;
        const Json received = sink();
        for (const auto& e : received["exports"]) {
            for (const auto& rs : e["body"]["resourceSpans"]) {
                for (const auto& ss : rs["scopeSpans"]) {
                    for (auto span : ss["spans"]) {
                        span["scope"] = ss["scope"]["name"];
                        out.push_back(span);
                    }
                }
            }
        }
        return out;
    }
    // The spans of the run's own tracer and of its client tracer, in the order exported.
    std::vector<Json> spansOf(const std::string& scope) const {
        std::vector<Json> out;
        for (auto& span : spans()) {
            if (span["scope"] == scope)
                out.push_back(std::move(span));
        }
        return out;
    }
    Json rootSpan() const {
        auto roots = spansOf("shelvora");
        EXPECT_EQ(roots.size(), 1u);
        return roots.empty() ? Json::object() : roots[0];
    }
    // The CLI on a terminal of its own (input, output and error), traced.
    std::unique_ptr<ChildProcess> onTerminal(const std::vector<std::string>& args) const {
        return std::make_unique<ChildProcess>(ShelvoraBinary(), args, tracedEnv(), 100, true);
    }
    // The API requests tenantsim logged (the trace exports themselves left out).
    std::vector<Json> apiRequests() const {
        std::vector<Json> out;
        const Json logged = requests();
        for (const auto& r : logged) {
            if (r["path"].get<std::string>().starts_with("/api/"))
                out.push_back(r);
        }
        return out;
    }
};

}  // namespace shelvora::testing

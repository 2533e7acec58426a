#include "components/traces/trace_sink.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_server.hpp"

namespace shelvora::tenantsim::testing {
namespace {

using nlohmann::json;

class Traces : public ::testing::Test {
  protected:
    void start(std::size_t capacity) {
        sink_ = std::make_unique<TraceSink>(capacity);
        sink_->registerRoutes(http_.server, [](const httplib::Request& req) {
            return req.get_header_value("Authorization") == "Bearer admin";
        });
        http_.start();
    }
    httplib::Headers admin() const { return {{"Authorization", "Bearer admin"}}; }

    TestServer http_;
    std::unique_ptr<TraceSink> sink_;
};

TEST_F(Traces, StoresJsonAndProtobufExportsAsReceived) {
    start(TraceSink::kDefaultCapacity);
    auto cli = http_.client();
    const json exportBody = {{"resourceSpans", json::array({{{"scopeSpans", json::array()}}})}};
    auto jsonPost = cli.Post("/v1/traces", exportBody.dump(), "application/json");
    ASSERT_EQ(jsonPost->status, 200);
    EXPECT_EQ(jsonPost->body, "{}");
    const std::string protobuf("\x0a\x02\x08\x01\x00\xff", 6);
    auto protoPost = cli.Post("/v1/traces", protobuf, "application/x-protobuf");
    ASSERT_EQ(protoPost->status, 200);
    EXPECT_EQ(protoPost->get_header_value("Content-Type"), "application/x-protobuf");

    EXPECT_EQ(cli.Post("/v1/traces", "x", "text/plain")->status, 415);
    EXPECT_EQ(cli.Get("/_sim/traces")->status, 401);

    auto listed = cli.Get("/_sim/traces", admin());
    ASSERT_EQ(listed->status, 200);
    const json exports = json::parse(listed->body)["exports"];
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(exports[0]["content_type"], "application/json");
    EXPECT_EQ(exports[0]["body"], exportBody);
    EXPECT_EQ(exports[1]["content_type"], "application/x-protobuf");
    EXPECT_EQ(exports[1]["body_base64"], "CgIIAQD/");
    EXPECT_EQ(exports[1]["size"], 6);

    EXPECT_EQ(cli.Delete("/_sim/traces", admin())->status, 204);
    EXPECT_EQ(json::parse(cli.Get("/_sim/traces", admin())->body)["exports"].size(), 0u);
}

TEST_F(Traces, KeepsOnlyTheNewestUpToItsCapacity) {
    start(2);
    auto cli = http_.client();
    for (int i = 1; i <= 3; ++i)
        cli.Post("/v1/traces", json({{"n", i}}).dump(), "application/json");
    const json listing = json::parse(cli.Get("/_sim/traces", admin())->body);
    ASSERT_EQ(listing["exports"].size(), 2u);
    EXPECT_EQ(listing["exports"][0]["body"]["n"], 2);
    EXPECT_EQ(listing["exports"][1]["body"]["n"], 3);
    EXPECT_EQ(listing["dropped"], 1);
}

}  // namespace
}  // namespace shelvora::tenantsim::testing

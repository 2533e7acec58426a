#include <gtest/gtest.h>

#include "cmd/resources.hpp"
#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

TEST(UserDisplayName, FallsBackFromNameToEmailToId) {
    struct Case {
        std::string user;
        std::string want;
    };
    const std::vector<Case> cases = {
        {R"({"id":3,"first_name":"Ann","last_name":"Lee","email":"ann@x"})", "Ann Lee"},
        {R"({"id":3,"first_name":" ","last_name":"Lee "})", "Lee"},
        {R"({"id":3,"email":"ann@x","name":"ignored"})", "ann@x"},
        {R"({"id":3,"email":""})", "#3"},
        {R"({"id":"u-7","first_name":null})", "#u-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmd::userDisplayName(nlohmann::json::parse(c.user)), c.want) << c.user;
}

}  // namespace
}  // namespace shelvora::testing

#include "tenantsim/options.hpp"

#include <gtest/gtest.h>

namespace shelvora::tenantsim {
namespace {

TEST(CommandLine, AuthorizationServerSwitches) {
    auto parsed = ParseCommandLine({"--callback-iss", "foreign", "--no-iss-support",
                                    "--registration-upgrade-url=https://t.example/up",
                                    "--omit-granted-scope", "--no-metadata", "--consent"});
    ASSERT_TRUE(parsed) << parsed.error().text();
    const ServerOptions& o = parsed->options;
    EXPECT_EQ(o.callbackIss, "foreign");
    EXPECT_TRUE(o.noIssSupport);
    EXPECT_EQ(o.registrationUpgradeUrl, "https://t.example/up");
    EXPECT_TRUE(o.omitGrantedScope);
    EXPECT_TRUE(o.noMetadata);
    EXPECT_TRUE(o.consent);

    auto defaults = ParseCommandLine({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->options.callbackIss, "send");
    EXPECT_FALSE(defaults->options.noIssSupport || defaults->options.omitGrantedScope ||
                 defaults->options.noMetadata);

    auto bad = ParseCommandLine({"--callback-iss", "sometimes"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(),
              "invalid --callback-iss \"sometimes\": want send, omit or foreign");
}

}  // namespace
}  // namespace shelvora::tenantsim

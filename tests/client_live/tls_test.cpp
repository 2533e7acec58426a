#include <filesystem>

#include "client/hosts.hpp"
#include "client_live/live.hpp"

namespace shelvora::client::live {
namespace {

// The service over HTTPS with a private CA, reached the way a command reaches a tenant: a bare
// host name, the client built by clientForResolved, libcurl set up from the environment.
class TLSTest : public LiveTest {
  protected:
    tenantsim::ServerOptions options() const override {
        auto o = LiveTest::options();
        o.tlsDir = dir_.string();
        return o;
    }
    void TearDown() override {
        LiveTest::TearDown();
        std::filesystem::remove_all(dir_);
    }

    core::Result<Client> commandClient(const core::Env& env) const {
        Options options;
        options.UserAgent = UserAgent("9.8.7");
        options.Injector =
            auth::InjectorLayer(std::make_shared<auth::staticSource>(Bearer(kToken)));
        options.Env = &env;
        options.MaxRetries = kNoRetries;
        return clientForResolved(server_->host(), std::move(options));
    }

    std::filesystem::path dir_ = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "shelvora-tls-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        return std::filesystem::path(pattern);
    }();
};

TEST_F(TLSTest, BareHostIsReachedOverVerifiedHTTPS) {
    core::MapEnv trusting({{"SSL_CERT_FILE", server_->caFile()}});
    auto c = commandClient(trusting);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(c->base().string(), "https://" + server_->host() + "/api/v3");
    auto me = c->GetCurrentUser(ctx());
    ASSERT_TRUE(me) << me.error().text();
    EXPECT_EQ(Json::parse(*me)["email"], "admin@tenantsim.test");
    Json requests = simState()["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "shelvora/9.8.7");
    EXPECT_EQ(requests[0]["headers"]["Authorization"], "Bearer [redacted]");

    // Without the private CA the certificate is refused before any request is made.
    core::MapEnv systemTrust;
    auto untrusting = commandClient(systemTrust);
    ASSERT_TRUE(untrusting);
    auto refused = untrusting->GetCurrentUser(ctx());
    ASSERT_FALSE(refused);
    EXPECT_NE(core::As<apierr::NetworkError>(refused.error()), nullptr) << refused.error().text();
    EXPECT_EQ(simState()["requests"].size(), 1u);
}

}  // namespace
}  // namespace shelvora::client::live

/*
 * Builds a private environment for each login test, runs the CLI in it and reads back what it left
 * behind. startTenant has to come before useCurlBrowser, env and shelvora, since all of them need
 * the CA file of sim_. Script and test communicate through files in the scratch home: the script
 * leaves its pages and a marker, browserDone polls for the marker and scratchFile reads the pages.
 */
#include "e2e_login/login_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/keychain.hpp"

namespace shelvora::testing {

void LoginE2E::SetUp() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* marker = std::getenv("SHELVORA_IN_TEST_SESSION");
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no keychain is
    // touched unless the bus address is set and the marker is exactly "1".
    if (bus == nullptr || marker == nullptr || std::string(marker) != "1")
        GTEST_SKIP() << "needs the private keyring session: run it under scripts/with-test-session";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    context_ = std::string("e2e-") + info->name();
    browser_ = (home_.path() / "browser.sh").string();
}

void LoginE2E::startTenant(const std::vector<std::string>& switches, const std::string& seed) {
    // Destroys the old tenant before the new one is built. Assignment alone would construct the
    // new one first and have both exist for a moment.
    sim_.reset();
    std::vector<std::string> args{"--seed", seed};
    args.insert(args.end(), switches.begin(), switches.end());
    sim_ = std::make_unique<testsupport::TenantsimProcess>(args, /*tls=*/true);
}

void LoginE2E::useBrowserScript(const std::string& body) {
    const std::string done = (home_.path() / "browser.done").string();
    // A marker from an earlier script in the same test would make browserDone return at once.
    std::filesystem::remove(done);
    // The marker is the script's last step, so a body that exits early leaves none and browserDone
    // returns false.
    std::ofstream(browser_) << "#!/bin/sh\n" << body << "touch '" << done << "'\n";
    std::filesystem::permissions(browser_, std::filesystem::perms::owner_all);
}

void LoginE2E::useCurlBrowser(bool wrongState) {
    const std::string dir = home_.path().string();
    // curl runs without -L, so it only prints the redirect target. The script fetches that itself,
    // which leaves room to alter the state in between.
    std::string script = "ca='" + sim_->caFile() + "'\ndir='" + dir +
                         "'\n"
                         "location=$(curl -sS --cacert \"$ca\" -o /dev/null -w '%{redirect_url}' "
                         "\"$1\") || exit 1\n";
    if (wrongState)
        script +=
            "bad=$(printf '%s' \"$location\" | sed 's/state=[^&]*/state=not-the-state/')\n"
            "curl -sS -o \"$dir/wrong-state.html\" -w '%{http_code}' \"$bad\" > "
            "\"$dir/wrong-state.status\"\n";
    script +=
        "curl -sS -o \"$dir/page.html\" -w '%{http_code}' \"$location\" > "
        "\"$dir/page.status\"\n";
    useBrowserScript(script);
}

bool LoginE2E::browserDone() const {
    // Only a browser that never finishes waits this long; the test then fails.
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (std::filesystem::exists(home_.path() / "browser.done"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::map<std::string, std::string> LoginE2E::env() const {
    auto env = home_.env();
    env["SSL_CERT_FILE"] = sim_->caFile();
    env["BROWSER"] = browser_;
    env["no_proxy"] = "127.0.0.1,localhost,::1";
    // The CLI must reach the same session bus as this process, or keychainRecord would look in a
    // different keyring.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
        if (const char* value = std::getenv(name))
            env[name] = value;
    // Telemetry stays home: these runs must not reach any collector.
    env["DO_NOT_TRACK"] = "1";
    return env;
}

ProcessResult LoginE2E::shelvora(const std::vector<std::string>& args,
                                 const std::string& stdinText) const {
    return RunProcess(ShelvoraBinary(), args, env(), stdinText);
}

std::optional<nlohmann::json> LoginE2E::keychainRecord(const std::string& context) const {
    auto secret = platform::Keychain().Read("shelvora-v1", context);
    if (!secret) {
        // A read error adds a failure as well as returning nullopt, so a test that expects no
        // record cannot pass on a broken keychain.
        ADD_FAILURE() << secret.error().text();
        return std::nullopt;
    }
    if (!*secret)
        return std::nullopt;
    return nlohmann::json::parse(**secret);
}

int LoginE2E::requestsTo(const std::string& method, const std::string& path) const {
    int n = 0;
    for (const auto& entry : sim_->requests())
        if (entry["method"] == method && entry["path"] == path)
            ++n;
    return n;
}

// A file that does not exist reads as an empty string.
std::string LoginE2E::scratchFile(const std::string& name) const {
    std::ifstream in(home_.path() / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace shelvora::testing

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/process.hpp"
#include "support/tenantsim_process.hpp"

namespace shelvora::testing {

// The built CLI as a new user runs it against a tenantsim over HTTPS: a fresh home, the
// tenant's CA trusted through SSL_CERT_FILE, the private keyring session of the test run, and
// $BROWSER set to a script of the test's choosing.
class LoginE2E : public ::testing::Test {
  protected:
    void SetUp() override;

    // A tenantsim over TLS with the given extra switches, replacing any running one.
    void startTenant(const std::vector<std::string>& switches = {},
                     const std::string& seed = "users=2");

    // $BROWSER: a script that follows the authorization page's redirect to the loopback
    // server with curl and keeps the page it got (page.html, page.status). With wrongState it
    // first calls back with a state that is not the login's (wrong-state.*).
    void useCurlBrowser(bool wrongState = false);
    // $BROWSER: any script text; "$1" is the URL. The script runs on after the login ended,
    // so browserDone waits (a while at most) for it to finish.
    void useBrowserScript(const std::string& body);
    bool browserDone() const;

    std::map<std::string, std::string> env() const;
    ProcessResult shelvora(const std::vector<std::string>& args,
                           const std::string& stdinText = "") const;

    // The keychain record of a context, decoded; nullopt when there is none.
    std::optional<nlohmann::json> keychainRecord(const std::string& context) const;
    // How many requests of this method and path the tenant answered so far.
    int requestsTo(const std::string& method, const std::string& path) const;
    std::string scratchFile(const std::string& name) const;

    // Every test logs in to a context of its own: the keychain of the run is shared.
    std::string context_;
    TempHome home_;
    std::unique_ptr<testsupport::TenantsimProcess> sim_;
    std::string browser_;
};

}  // namespace shelvora::testing

#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "tenantsim/common.hpp"
#include "tenantsim/seed.hpp"

namespace shelvora::tenantsim {

class Tenant;

// Everything the command line can set; the defaults are those of `tenantsim` without flags.
struct ServerOptions {
    std::string addr = "127.0.0.1:0";  // host:port; port 0 lets the system choose
    std::string tlsDir{};              // non-empty: serve HTTPS with the certificates there
    SeedSpec seed{};
    std::string token{};  // the static API token; empty: a random one
    std::string adminEmail = "admin@tenantsim.test";
    std::string adminPassword{};  // empty: a random one
    std::chrono::seconds tokenTtl{3600};
    std::chrono::seconds urlTtl{900};  // lifetime of signed download URLs
    std::string readyFile{};           // written once listening
    std::string grantedScope{};        // scope the authorization server grants; empty: all six
    bool consent = false;              // show an approval page instead of approving at once
    // Authorization-server behaviours that differ from the default, for client tests.
    std::string callbackIss = "send";      // send | omit | foreign: `iss` of redirects back
    bool noIssSupport = false;             // metadata says the `iss` parameter is not supported
    std::string registrationUpgradeUrl{};  // non-empty: registrations refused with this link
    bool omitGrantedScope = false;         // registration answers name no granted scope
    bool noMetadata = false;               // no metadata; registration also at /oauth/clients
    std::vector<std::string> faults{};     // fault rules, as given to --fault
    std::size_t maxUploadBytes = 100u << 20;
    // Each kept-alive connection holds a worker for up to 30 s, and a backup alone keeps four
    // API and four download connections open, besides the pages it asks for ahead.
    int threads = 32;
};

// A running tenantsim: listening from Start() until stop() or destruction.
class Server {
  public:
    static core::Result<std::unique_ptr<Server>> Start(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const;
    std::string host() const;     // what to configure as the tenant host: "127.0.0.1:PORT"
    std::string origin() const;   // "http://127.0.0.1:PORT" or "https://..."
    std::string baseUrl() const;  // origin() + "/api/v3"
    const std::string& token() const;
    const std::string& adminEmail() const;
    const std::string& adminPassword() const;
    const std::string& caFile() const;  // empty without TLS
    // The facts printed at start and written to the ready file.
    Json facts() const;

    Tenant& tenant();
    void stop();
    // Blocks until the server stopped.
    void wait();

  private:
    struct Impl;
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Writes the text to a temporary file beside `path` and renames it into place.
core::Status WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace shelvora::tenantsim

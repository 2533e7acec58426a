// tenantsim: serves a local tenant until SIGINT or SIGTERM.
#include <csignal>
#include <iostream>

#include "tenantsim/options.hpp"
#include "tenantsim/server.hpp"

// Exits with 2 for a bad command line, 1 when the server cannot start, and 0 after help or a
// signal.
int main(int argc, char** argv) {
    using namespace shelvora::tenantsim;
    auto cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!cl) {
        std::cerr << "tenantsim: " << cl.error().text() << "\n" << Usage();
        return 2;
    }
    // Parse errors are handled first, so "--help" followed by a bad flag still exits with 2.
    if (cl->help) {
        std::cout << Usage();
        return 0;
    }
    // Block the signals before any thread starts so that only sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto server = Server::Start(cl->options);
    if (!server) {
        std::cerr << "tenantsim: " << server.error().text() << "\n";
        return 1;
    }
    // The facts are read from the running server, not the options, because the port and the
    // credentials may be chosen at start.
    const Server& s = **server;
    std::cout << "tenantsim listening on " << s.origin() << "\n"
              << "  tenant host:    " << s.host() << "\n"
              << "  API base URL:   " << s.baseUrl() << "\n"
              << "  token:          " << s.token() << "\n"
              << "  admin e-mail:   " << s.adminEmail() << "\n"
              << "  admin password: " << s.adminPassword() << "\n";
    if (!s.caFile().empty())
        std::cout << "  CA file:        " << s.caFile() << " (export SSL_CERT_FILE=" << s.caFile()
                  << ")\n"
                  << "configure: shelvora context set local --host " << s.host() << "\n";
    else
        std::cout << "configure: shelvora context set local --host " << s.baseUrl() << "\n";
    // The flush matters when output goes to a pipe: main blocks next, and a script waiting for
    // these lines would otherwise see nothing.
    std::cout << "try: curl -H 'Authorization: Bearer " << s.token() << "' '" << s.baseUrl()
              << "/publications/all?per_page=5'\n"
              << std::flush;

    int received = 0;
    // Takes the blocked signal off the queue, so the process is not killed and the shutdown below
    // can run.
    sigwait(&signals, &received);
    (*server)->stop();
    (*server)->wait();
    return 0;
}

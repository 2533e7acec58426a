/*
 * Breaks a client's connection from inside a handler. The descriptor comes from the TLS object
 * when there is one, otherwise from a scan of this process's open descriptors under /proc, which
 * needs Linux. AbortConnection then shuts the socket down but leaves closing it to the server,
 * which still owns it.
 */
#include "components/faults/connection_reset.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace shelvora::tenantsim {
namespace {

struct Endpoint {
    std::string address;
    int port = -1;
};

// Gives the address as numeric text and the port in host byte order, the form in which httplib
// reports them in the request. Families other than IPv4 and IPv6, such as Unix sockets, return
// false.
bool Describe(const sockaddr_storage& addr, Endpoint& out) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        out.port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        out.port = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    out.address = text;
    return true;
}

// httplib does not hand its socket to handlers; a plain connection is found again by its
// two endpoints, which identify it uniquely among this process's descriptors.
int FindSocket(const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that the directory scan
        // itself has open.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        Endpoint mine, theirs;
        // Files and pipes fail getsockname and a listening socket has no peer, so these entries
        // are passed over rather than treated as errors.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) !=
                0 ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
            !Describe(local, mine) || !Describe(peer, theirs))
            continue;
        if (mine.port == req.local_port && theirs.port == req.remote_port &&
            theirs.address == req.remote_addr) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

bool AbortConnection(const httplib::Request& req) {
    const int fd = req.ssl != nullptr ? SSL_get_fd(req.ssl) : FindSocket(req);
    if (fd < 0)
        return false;
    // Linger switched on with a timeout of zero makes the later close drop unsent data and send a
    // reset instead of an orderly end.
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    // Stops both directions now without freeing the descriptor. Closing it here would let its
    // number be reused while the server still holds it.
    shutdown(fd, SHUT_RDWR);
    return true;
}

}  // namespace shelvora::tenantsim

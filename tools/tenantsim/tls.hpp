#pragma once

#include <string>

#include "core/result.hpp"

namespace shelvora::tenantsim {

struct TlsFiles {
    std::string caFile;    // DIR/ca.pem: what clients trust (SSL_CERT_FILE, curl --cacert)
    std::string certFile;  // DIR/server.pem
    std::string keyFile;   // DIR/server-key.pem, owner-only
};

// Reuses the files in `dir` when all three exist; otherwise creates a private CA and a server
// certificate for 127.0.0.1, ::1 and localhost, signed by it, and writes them there.
core::Result<TlsFiles> EnsureTlsFiles(const std::string& dir);

}  // namespace shelvora::tenantsim

/*
 * Makes a fresh key and certificate with OpenSSL, writes each to its own file in the given
 * directory and returns the two paths, for a server that takes its TLS identity as file names.
 */
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace shelvora::tenantsim::testing {

// A throw-away P-256 key and self-signed certificate for 127.0.0.1, written as PEM files into
// `dir`, for serving TLS in tests.
struct SelfSigned {
    std::string certFile;
    std::string keyFile;
};

inline SelfSigned WriteSelfSigned(const std::filesystem::path& dir) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 version numbers start at zero, so 2 means a v3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one minute ago, which tolerates a small clock difference, until one hour from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject. The signature covers the fields set above, so signing has to come
    // last.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());

    SelfSigned files{(dir / "cert.pem").string(), (dir / "key.pem").string()};
    FILE* out = std::fopen(files.certFile.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(files.keyFile.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

}  // namespace shelvora::tenantsim::testing

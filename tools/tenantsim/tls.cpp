/*
 * Creates a private CA and a server certificate signed by it, and stores them as PEM files that
 * later starts reuse. EnsureTlsFiles makes both keys and certificates in memory first, so an
 * OpenSSL failure there leaves existing files untouched, and then hands each one to WritePem. The
 * CA must be built before the server certificate, which takes its issuer name, key identifier and
 * signature from it.
 */
#include "tenantsim/tls.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>

#include "tenantsim/common.hpp"

namespace shelvora::tenantsim {
namespace {

namespace fs = std::filesystem;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    return KeyPtr(key, EVP_PKEY_free);
}

// The subject's public key must already be set, because "hash" is computed from it, and the issuer
// must already carry a subject key identifier, because "keyid:always" copies it and fails without
// one.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so the original is freed whether or not the call worked.
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    CertPtr cert(X509_new(), X509_free);
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    std::string serial = RandomBytes(16);
    // With the top bit clear (0xff becomes 0x7f) the DER integer needs no leading zero byte and
    // stays within 16 bytes.
    serial[0] = static_cast<char>(serial[0] & 0x7f);
    BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.data()), 16, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour back tolerates a client whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 365 * 5);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("tenantsim"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate signs itself, so the subject name must be complete before
    // it is copied as the issuer name.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = true;
    if (ca) {
        ok = AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        ok = AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(cert.get(), signer, NID_key_usage,
                          "critical,digitalSignature,keyEncipherment") &&
             AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             AddExtension(cert.get(), signer, NID_subject_alt_name,
                          "IP:127.0.0.1,IP:::1,DNS:localhost") &&
             AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (!ok || X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
        return CertPtr(nullptr, X509_free);
    return cert;
}

// Writes to a temporary file beside the target and renames it, so a failed write never leaves a
// half-written PEM under the final name. `write` must return 1 for success.
core::Status WritePem(const fs::path& path, const std::function<int(FILE*)>& write) {
    fs::path tmp = path;
    tmp += ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr)
        return core::Fail("write " + path.string() + ": cannot open");
    // Narrowed while the file is still empty, so no key bytes are written under wider permissions.
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    bool ok = write(f) == 1;
    // Closing flushes buffered data and can fail itself; calling it first in the expression closes
    // the file even when `write` failed.
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok)
        fs::rename(tmp, path, ec);
    if (!ok || ec)
        return core::Fail("write " + path.string() + ": failed");
    return {};
}

}  // namespace

core::Result<TlsFiles> EnsureTlsFiles(const std::string& dir) {
    fs::path root(dir);
    TlsFiles files{(root / "ca.pem").string(), (root / "server.pem").string(),
                   (root / "server-key.pem").string()};
    // Presence alone decides. If one file is missing, all three are replaced, and clients must
    // load the new ca.pem: the CA key is never written to disk, so the old CA cannot sign again.
    if (fs::exists(files.caFile) && fs::exists(files.certFile) && fs::exists(files.keyFile))
        return files;
    std::error_code ec;
    fs::create_directories(root, ec);
    // Tests `ec` and not the return value, which is also false when the directory already exists.
    if (ec)
        return core::Fail("create TLS directory " + dir + ": " + ec.message());
    KeyPtr caKey = NewKey(), serverKey = NewKey();
    if (!caKey || !serverKey)
        return core::Fail("generate TLS keys: OpenSSL failed");
    CertPtr ca = NewCert(caKey.get(), "tenantsim private CA", nullptr, nullptr, true);
    if (!ca)
        return core::Fail("create CA certificate: OpenSSL failed");
    CertPtr server = NewCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);
    if (!server)
        return core::Fail("create server certificate: OpenSSL failed");
    if (auto s = WritePem(files.keyFile,
                          [&](FILE* f) {
                              // No cipher or passphrase is given, so the key is stored unencrypted
                              // and relies on the file permissions.
                              return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0,
                                                          nullptr, nullptr);
                          });
        !s)
        return core::Fail(s.error());
    if (auto s = WritePem(files.certFile,
                          [&](FILE* f) {
                              // The server's own certificate must come first, followed by its
                              // issuer, the order in which TLS servers load a chain.
                              return PEM_write_X509(f, server.get()) == 1 &&
                                             PEM_write_X509(f, ca.get()) == 1
                                         ? 1
                                         : 0;
                          });
        !s)
        return core::Fail(s.error());
    if (auto s = WritePem(files.caFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }); !s)
        return core::Fail(s.error());
    return files;
}

}  // namespace shelvora::tenantsim

/*
 * Computes SHA-256 and MD5 through OpenSSL functions looked up at run time. Digests keeps one
 * context per requested algorithm, feeds each piece of data to both, and turns the results into
 * hexadecimal at the end. SHA256Raw takes the same path for a single buffer and returns raw bytes.
 * Both go through crypto(), which loads the library on first use, and a failed set-up or final
 * step aborts the process.
 */
#include "platform/digest.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "platform/shared_library.hpp"

namespace shelvora::platform {

namespace {

// The EVP entry points of the digests, resolved from libcrypto.so.3 at the first digest; the
// commands that compute none never load it.
struct cryptoLib {
    // decltype reads the type from the OpenSSL header without using the function, so these members
    // create no link-time dependency on libcrypto.
    decltype(&::EVP_MD_CTX_new) ctxNew = nullptr;
    decltype(&::EVP_MD_CTX_free) ctxFree = nullptr;
    decltype(&::EVP_DigestInit_ex) init = nullptr;
    decltype(&::EVP_DigestUpdate) update = nullptr;
    decltype(&::EVP_DigestFinal_ex) final = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_md5) md5 = nullptr;
};

cryptoLib loadCryptoLib() {
    cryptoLib lib;
    auto so = SharedLibrary::Open("libcrypto.so.3");
    so.resolve("EVP_MD_CTX_new", lib.ctxNew);
    so.resolve("EVP_MD_CTX_free", lib.ctxFree);
    so.resolve("EVP_DigestInit_ex", lib.init);
    so.resolve("EVP_DigestUpdate", lib.update);
    so.resolve("EVP_DigestFinal_ex", lib.final);
    so.resolve("EVP_sha256", lib.sha256);
    so.resolve("EVP_md5", lib.md5);
    // A digest has no error path to its callers: it cannot fail once the library is there,
    // and the library comes with libcurl's own dependencies.
    if (!so.error().empty()) {
        std::fprintf(stderr, "shelvora: cannot load libcrypto: %s\n", so.error().c_str());
        std::abort();
    }
    return lib;
}

const cryptoLib& crypto() {
    // Initialisation of a local static runs once, even when several threads ask for their first
    // digest together.
    static const cryptoLib lib = loadCryptoLib();
    return lib;
}

struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { crypto().ctxFree(ctx); }
};
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

ContextPtr startDigest(const EVP_MD* type) {
    ContextPtr ctx(crypto().ctxNew());
    // Failing to set up a built-in digest means the library itself is broken.
    if (!ctx || crypto().init(ctx.get(), type, nullptr) != 1)
        std::abort();
    return ctx;
}

// `length` is set by the algorithm, 32 bytes for SHA-256 and 16 for MD5. The result may contain
// zero bytes, so it is built with an explicit length.
std::string finishRaw(EVP_MD_CTX* ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto().final(ctx, out, &length) != 1)
        std::abort();
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

// A null context marks a digest that was not requested; update and finish skip it.
struct Digests::State {
    ContextPtr sha256;
    ContextPtr md5;
};

Digests::Digests(With which) : state_(std::make_unique<State>()) {
    // Each test excludes the other algorithm alone, so SHA256AndMD5 passes both.
    if (which != With::MD5)
        state_->sha256 = startDigest(crypto().sha256());
    if (which != With::SHA256)
        state_->md5 = startDigest(crypto().md5());
}

// Defined here because State is incomplete in the header. A moved-from object has no state, so it
// must not be updated or finished.
Digests::~Digests() = default;
Digests::Digests(Digests&&) noexcept = default;
Digests& Digests::operator=(Digests&&) noexcept = default;

void Digests::update(std::string_view bytes) {
    size_ += bytes.size();
    if (state_->sha256)
        crypto().update(state_->sha256.get(), bytes.data(), bytes.size());
    if (state_->md5)
        crypto().update(state_->md5.get(), bytes.data(), bytes.size());
}

Digests::Hex Digests::finish() {
    Hex out;
    if (state_->sha256)
        out.sha256 = HexLower(finishRaw(state_->sha256.get()));
    if (state_->md5)
        out.md5 = HexLower(finishRaw(state_->md5.get()));
    return out;
}

std::string HexLower(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // Without the cast a byte such as 0xAB could be negative and index before the table; as
        // unsigned it gives 10 and 11, "ab".
        auto c = static_cast<unsigned char>(ch);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0f]);
    }
    return out;
}

std::string SHA256Raw(std::string_view bytes) {
    auto ctx = startDigest(crypto().sha256());
    crypto().update(ctx.get(), bytes.data(), bytes.size());
    return finishRaw(ctx.get());
}

}  // namespace shelvora::platform

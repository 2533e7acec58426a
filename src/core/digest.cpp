/*
 * Computes SHA-256, MD5 or both over data fed in pieces, using OpenSSL, and returns them as
 * lowercase hex. The constructor starts the chosen digests, update() feeds each active one, and
 * finish() closes them. A null context pointer marks a digest that was not requested.
 */
#include "core/digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace shelvora::core {

namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

ContextPtr startDigest(const EVP_MD* type) {
    ContextPtr ctx(EVP_MD_CTX_new());
    // Failing to set up a built-in digest means the library itself is broken.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), type, nullptr) != 1)
        std::abort();
    return ctx;
}

// Finalizing ends the OpenSSL context, so it must not be updated or finalized again without a new
// init.
std::string finishDigest(EVP_MD_CTX* ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, out, &length) != 1)
        std::abort();
    return HexLower(std::string_view(reinterpret_cast<const char*>(out), length));
}

}  // namespace

struct Digests::State {
    ContextPtr sha256;
    ContextPtr md5;
};

Digests::Digests(With which) : state_(std::make_unique<State>()) {
    // Selection works by exclusion: a value other than MD5 or SHA256 starts both digests.
    if (which != With::MD5)
        state_->sha256 = startDigest(EVP_sha256());
    if (which != With::SHA256)
        state_->md5 = startDigest(EVP_md5());
}

// Defined here because destroying or moving the owned State needs its complete type.
Digests::~Digests() = default;
Digests::Digests(Digests&&) noexcept = default;
Digests& Digests::operator=(Digests&&) noexcept = default;

void Digests::update(std::string_view bytes) {
    size_ += bytes.size();
    if (state_->sha256)
        EVP_DigestUpdate(state_->sha256.get(), bytes.data(), bytes.size());
    if (state_->md5)
        EVP_DigestUpdate(state_->md5.get(), bytes.data(), bytes.size());
}

Digests::Hex Digests::finish() {
    Hex out;
    if (state_->sha256)
        out.sha256 = finishDigest(state_->sha256.get());
    if (state_->md5)
        out.md5 = finishDigest(state_->md5.get());
    return out;
}

std::string HexLower(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // A plain char may be negative, and shifting it would give an index outside the table.
        // Byte 0xAF becomes "af".
        auto c = static_cast<unsigned char>(ch);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0f]);
    }
    return out;
}

}  // namespace shelvora::core

/*
 * Wraps OpenSSL to make random tokens and SHA-256 digests, and turns raw bytes into text.
 * RandomToken passes its bytes to Base64Url, which in turn rewrites the output of Base64. Sha256
 * returns raw bytes that may include NUL, so callers encode the digest before using it as text.
 */
#include "components/common/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <vector>

namespace shelvora::tenantsim {

// The argument counts random bytes, not characters: 32 bytes give a token of 43. A failed read
// comes back as an error, so the zero-filled buffer is not used.
core::Result<std::string> RandomToken(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        return core::Fail("read random: RAND_bytes failed");
    return Base64Url(raw);
}

std::string Sha256(std::string_view data) {
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

std::string Base64(std::string_view data) {
    // Four characters for each started group of three bytes, so 4 bytes need 8. EVP_EncodeBlock
    // also writes a NUL, which lands on the string's own terminator and is not counted in its
    // return value.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(data.data()),
                                        static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string Base64Url(std::string_view data) {
    std::string out = Base64(data);
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

std::string HexEncode(std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (char ch : data) {
        // Keeps bytes of 0x80 and above from becoming negative table indexes where char is signed.
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0f]);
    }
    return out;
}

// Different lengths return at once; CRYPTO_memcmp needs both sides to hold the same number of
// bytes.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace shelvora::tenantsim

/*
 * Draws the random verifier and state of one authorization request and derives the challenge from
 * the verifier; failure of either draw fails the whole request.
 */
#include "oauth/pkce.hpp"

#include <vector>

#include "core/base64.hpp"
#include "platform/digest.hpp"
#include "platform/random.hpp"

namespace shelvora::oauth {

namespace {

// Unpadded Base64 turns 32 bytes into 43 characters: ten groups of 3 bytes give 40, the last 2
// bytes give 3. That is the shortest verifier PKCE allows.
constexpr std::size_t kSecretBytes = 32;

}  // namespace

core::Result<std::string> randB64(std::size_t n) {
    std::vector<std::byte> bytes(n);
    if (auto st = platform::SecureRandom(bytes); !st)
        return core::Fail(core::Wrap("oauth: read random", st.error()));
    return core::Base64URLEncodeNoPad(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

core::Result<PKCE> NewPKCE() {
    auto verifier = randB64(kSecretBytes);
    if (!verifier)
        return core::Fail(verifier.error());
    auto state = randB64(kSecretBytes);
    if (!state)
        return core::Fail(state.error());
    auto challenge = detail::s256Challenge(*verifier);
    return PKCE{std::move(*verifier), std::move(challenge), std::move(*state)};
}

namespace detail {

// Hashes the encoded text, not the bytes behind it, because that text is what the server receives
// and hashes.
std::string s256Challenge(std::string_view verifier) {
    return core::Base64URLEncodeNoPad(platform::SHA256Raw(verifier));
}

}  // namespace detail

}  // namespace shelvora::oauth

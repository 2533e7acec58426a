/*
 * Checks the PKCE values against the published example and for length, alphabet and freshness.
 */
#include "oauth/pkce.hpp"

#include <gtest/gtest.h>

#include <set>

namespace shelvora::oauth {
namespace {

// The base64url alphabet without padding. An empty string passes too, so the length is checked
// separately.
bool urlSafe(const std::string& s) {
    return s.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(PKCE, ChallengeIsTheS256OfTheVerifier) {
    // RFC 7636 appendix B.
    EXPECT_EQ(detail::s256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, EveryValueIs43URLSafeCharactersAndFresh) {
    // Holds verifiers and states together, so a state equal to some verifier would also fail.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto pkce = NewPKCE();
        ASSERT_TRUE(pkce) << pkce.error().text();
        for (const auto* value : {&pkce->Verifier, &pkce->Challenge, &pkce->State}) {
            EXPECT_EQ(value->size(), 43u);
            EXPECT_TRUE(urlSafe(*value)) << *value;
        }
        EXPECT_EQ(pkce->Challenge, detail::s256Challenge(pkce->Verifier));
        EXPECT_TRUE(seen.insert(pkce->Verifier).second);
        EXPECT_TRUE(seen.insert(pkce->State).second);
    }
    auto sixteen = randB64(16);
    ASSERT_TRUE(sixteen);
    // 16 bytes are 128 bits; at 6 bits a character that takes 22 characters without padding.
    EXPECT_EQ(sixteen->size(), 22u);
}

}  // namespace
}  // namespace shelvora::oauth

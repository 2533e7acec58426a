/*
 * Checks the Authorization header that credentials write into a request, both its encoding and its
 * effect on headers already there.
 */
#include "auth/credentials.hpp"

#include <gtest/gtest.h>

namespace shelvora::auth {
namespace {

TEST(Credentials, BasicEncodesUserColonPasswordInStandardBase64) {
    struct Case {
        const char* user;
        const char* password;
        const char* header;
    };
    // The encoded bytes are user, colon, password: "a" and "p:w" give a:p:w, so a colon in the
    // password stays as it is. An empty password still leaves the colon after the user.
    const Case cases[] = {
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"ann@example.org", "", "Basic YW5uQGV4YW1wbGUub3JnOg=="},
        {"a", "p:w", "Basic YTpwOnc="},
        {"jürgen", "€uro", "Basic asO8cmdlbjrigqx1cm8="},
        {"x", "?>>", "Basic eDo/Pj4="},  // standard alphabet: "/" and "+", not "_" and "-"
    };
    for (const auto& c : cases) {
        http::Request request;
        basicCred(c.user, c.password).Apply(request);
        EXPECT_EQ(request.headers.values("Authorization"), std::vector<std::string>{c.header})
            << c.user;
    }
}

TEST(Credentials, BearerReplacesAnyEarlierAuthorization) {
    http::Request request;
    request.headers.add("Authorization", "Basic eDp5");
    request.headers.add("authorization", "Bearer other");
    // The expiry is the epoch, yet the header is written: Apply does not check the expiry. The two
    // earlier headers differ in case and both have to go.
    expiringBearer("tok en", core::SystemTime{}).Apply(request);
    EXPECT_EQ(request.headers.values("Authorization"), std::vector<std::string>{"Bearer tok en"});
}

}  // namespace
}  // namespace shelvora::auth

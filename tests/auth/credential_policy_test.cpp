/*
 * Pins down where a credential may be sent, using two tables. The first gives isLoopbackHost bare
 * host names, the second gives allowCredential whole URLs and compares the exact refusal text. The
 * tables depend on each other: a host the first one turns down, such as LOCALHOST, makes the
 * second one expect a refusal for plain http.
 */
#include <gtest/gtest.h>

#include "auth/injector.hpp"

namespace shelvora::auth {
namespace {

TEST(CredentialPolicy, LoopbackHosts) {
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"localhost", true},
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:7f00:2", true},
        {"LOCALHOST", false},
        {"Localhost", false},
        {"localhost.", false},
        {"localhost.evil.com", false},
        {"[::1]", false},  // brackets are removed by the caller
        {"0.0.0.0", false},
        {"::", false},
        {"128.0.0.1", false},
        {"::2", false},
        {"::ffff:10.0.0.1", false},
        {"127.1", false},
        {"127.0.0.1.nip.io", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << '"' << c.host << '"';
    // The explicit length of 15 counts 9 characters of address, the NUL and 5 characters of
    // ".evil". A C string from the table above would end at the NUL and look like plain 127.0.0.1.
    EXPECT_FALSE(isLoopbackHost(std::string_view("127.0.0.1\0.evil", 15)))
        << "an embedded NUL must not hide the rest of the name";
}

TEST(CredentialPolicy, PlainHTTPOnlyToLoopback) {
    struct Case {
        const char* url;
        const char* refusal;  // nullptr: allowed
    };
    const Case cases[] = {
        {"https://tenant.example/api/v3", nullptr},
        {"HTTPS://tenant.example/api/v3", nullptr},
        {"https://10.0.0.8:8443/x", nullptr},
        {"http://localhost/x", nullptr},
        {"http://localhost:8080/x", nullptr},
        {"http://127.0.0.1/x", nullptr},
        {"http://127.0.0.1:9999", nullptr},
        {"http://[::1]/x", nullptr},
        {"http://[::1]:8080/x?q=1", nullptr},
        {"http://tenant.example/x",
         "auth: refusing to send credentials over http:// to tenant.example (use https)"},
        {"http://LOCALHOST:8080/x",
         "auth: refusing to send credentials over http:// to LOCALHOST:8080 (use https)"},
        {"http://localhost.evil.com/x",
         "auth: refusing to send credentials over http:// to localhost.evil.com (use https)"},
        {"http://localhost@evil.com/x",
         "auth: refusing to send credentials over http:// to evil.com (use https)"},
        {"http://[::2]:80/x",
         "auth: refusing to send credentials over http:// to [::2]:80 (use https)"},
        {"ftp://127.0.0.2/x", nullptr},
        {"ws://tenant.example/x",
         "auth: refusing to send credentials over ws:// to tenant.example (use https)"},
    };
    for (const auto& c : cases) {
        auto st = allowCredential(c.url);
        // On an unexpected success "allowed" is compared with the refusal, so the error of a
        // successful status is not read.
        if (c.refusal == nullptr)
            EXPECT_TRUE(st) << c.url << ": " << st.error().text();
        else
            EXPECT_EQ(st ? "allowed" : st.error().text(), c.refusal) << c.url;
    }
}

}  // namespace
}  // namespace shelvora::auth

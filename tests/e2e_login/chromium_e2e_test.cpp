/*
 * Logs in with the CLI through a real headless Chromium and checks both the page the browser ends
 * on and whether the keychain received a record. The tenant must be started first, because the
 * browser script embeds a pin computed from its certificate. The script has to be in place before
 * the login command runs, and the saved pages are read only after browserDone() confirms that the
 * browser has finished.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include "e2e_login/login_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

// The Base64 SHA-256 of the server certificate's public key: the one certificate the test
// browser accepts without a CA it knows (Chromium reads no SSL_CERT_FILE).
std::string spkiPin(const std::filesystem::path& certFile) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(certFile.c_str(), "r"), std::fclose);
    if (!file)
        return "";
    std::unique_ptr<X509, void (*)(X509*)> cert(
        PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert)
        return "";
    // With a null pointer, i2d_X509_PUBKEY allocates the buffer itself, which is why it is
    // released with OPENSSL_free below.
    unsigned char* der = nullptr;
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The hash covers the encoded public key structure, not the whole certificate, as Chromium's
    // SPKI list expects.
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    // Base64 turns every started group of 3 bytes into 4 characters: 32 digest bytes give 4 * (34
    // / 3) = 44. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own
    // terminator.
    std::string encoded(std::size_t{4} * ((digestLength + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest,
                    static_cast<int>(digestLength));
    return encoded;
}

// Headless Chromium as the user's browser. Without --consent the tenant approves at once and
// the browser ends on the loopback server's page. With it, the wrapper reads the approval
// page, then presses Deny through a page of its own that submits the decision, as the
// button would.
class ChromiumLogin : public LoginE2E {
  protected:
    void useChromium(bool deny) {
        const std::string dir = home_.path().string();
        // The shell function chrome prints the final DOM to standard output, so its callers choose
        // the file. Browser messages are appended to chromium.log, which the tests show when a
        // login goes wrong.
        std::string script =
            "dir='" + dir + "'\n" + "chrome() { chromium --headless --no-sandbox --disable-gpu " +
            "--user-data-dir=\"$dir/chromium\" --ignore-certificate-errors-spki-list='" +
            spkiPin(std::filesystem::path(sim_->caFile()).parent_path() / "server.pem") +
            "' --virtual-time-budget=10000 --dump-dom \"$1\" 2>>\"$dir/chromium.log\"; }\n";
        if (!deny) {
            script += "chrome \"$1\" > \"$dir/page.html\"\n";
        } else {
            script +=
                "chrome \"$1\" > \"$dir/consent.html\"\n"
                "request=$(sed -n 's/.*name=\"request\" value=\"\\([^\"]*\\)\".*/\\1/p' "
                "\"$dir/consent.html\")\n"
                "origin=$(printf '%s' \"$1\" | sed 's|^\\(https://[^/]*\\)/.*|\\1|')\n"
                "cat > \"$dir/deny.html\" <<EOF\n"
                "<!doctype html><form id=f method=post action=\"$origin/oauth/authorize\">"
                "<input type=hidden name=request value=\"$request\">"
                "<input type=hidden name=decision value=deny></form>"
                "<script>document.getElementById('f').submit()</script>\n"
                "EOF\n"
                "chrome \"file://$dir/deny.html\" > \"$dir/page.html\"\n";
        }
        useBrowserScript(script);
    }
};

TEST_F(ChromiumLogin, TheBrowserEndsOnTheLoopbackServersPage) {
    startTenant();
    useChromium(/*deny=*/false);
    auto login = shelvora({"login", "--host", sim_->host(), "--context", context_});
    ASSERT_EQ(login.exitCode, 0) << login.err << scratchFile("chromium.log");
    // The command's exit does not show that the browser has finished writing page.html, so this
    // check comes before the file is read.
    ASSERT_TRUE(browserDone());
    EXPECT_THAT(scratchFile("page.html"),
                HasSubstr("<title>Shelvora</title></head><body><p>Login complete. You can close "
                          "this tab and return to the terminal.</p>"));
    EXPECT_TRUE(keychainRecord(context_));
}

TEST_F(ChromiumLogin, ADenialEndsOnTheFailurePage) {
    startTenant({"--consent"});
    useChromium(/*deny=*/true);
    auto login = shelvora({"login", "--host", sim_->host(), "--context", context_});
    EXPECT_EQ(login.exitCode, 1);
    EXPECT_EQ(login.err,
              "shelvora: oauth: authorization error: access_denied (server said: \"the user "
              "denied the request\")\n")
        << scratchFile("chromium.log");
    ASSERT_TRUE(browserDone());
    // Shows that the approval page was really displayed before the decision was posted.
    EXPECT_THAT(scratchFile("consent.html"), HasSubstr("Approve"));
    EXPECT_THAT(scratchFile("page.html"),
                HasSubstr("<p>Login failed. You can close this tab.</p>"));
    // A refused login must leave no credentials behind.
    EXPECT_FALSE(keychainRecord(context_));
}

}  // namespace
}  // namespace shelvora::testing

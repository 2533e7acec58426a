/*
 * Gives the live tests a side channel to the simulated service, along with their temporary files.
 * Each helper builds a short-lived HTTP client for server_ and talks to it directly, so its
 * requests bypass recorder_ and the client under test. The server must have been started first.
 */
#include "client_live/live.hpp"

#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace shelvora::client::live {
namespace {

httplib::Client simClient(const tenantsim::Server& server) {
    httplib::Client c(server.origin());
    if (!server.caFile().empty())
        c.set_ca_cert_path(server.caFile());
    c.set_read_timeout(30, 0);
    c.set_bearer_token_auth(server.token());
    return c;
}

}  // namespace

TempFile::TempFile(std::string_view content) {
    // mkstemp replaces the six X's in place, so the buffer must be writable and holds the real
    // path only after the call.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "shelvora-live-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    path_ = pattern;
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

TempFile::~TempFile() {
    std::filesystem::remove(path_);
}

Json LiveTest::simState() const {
    auto res = simClient(*server_).Get("/_sim/state");
    EXPECT_TRUE(res && res->status == 200);
    return res ? Json::parse(res->body, nullptr, false) : Json();
}

void LiveTest::addFault(const Json& rule) const {
    // A text such as "x" is sent as {"spec":"x"}, while an object goes out unchanged.
    Json body = rule.is_string() ? Json{{"spec", rule}} : rule;
    auto res = simClient(*server_).Post("/_sim/faults", body.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << body.dump() << ": " << res->body;
}

void LiveTest::clearFaults() const {
    auto res = simClient(*server_).Delete("/_sim/faults");
    ASSERT_TRUE(res && res->status == 204);
}

Json LiveTest::adminCall(const std::string& method, const std::string& path, const Json& body) {
    auto c = simClient(*server_);
    std::string url = "/api/v3" + path;
    // The number rises with each call, so two equal POSTs carry different keys, such as setup-1
    // and setup-2, and are not taken for one repeated request.
    httplib::Headers keyed = {{"Idempotency-Key", "setup-" + std::to_string(++setupKeys_)}};
    httplib::Result res = method == "GET"      ? c.Get(url)
                          : method == "DELETE" ? c.Delete(url)
                          : method == "POST"   ? c.Post(url, keyed, body.dump(), "application/json")
                                             : c.Patch(url, keyed, body.dump(), "application/json");
    EXPECT_TRUE(res) << method << " " << path;
    if (!res)
        return {};
    EXPECT_LT(res->status, 300) << method << " " << path << ": " << res->body;
    // An empty or malformed body gives a discarded value instead of an exception.
    return Json::parse(res->body, nullptr, false);
}

}  // namespace shelvora::client::live

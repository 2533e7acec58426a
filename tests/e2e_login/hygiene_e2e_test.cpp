#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "e2e_login/login_fixture.hpp"

// Every kind of command run as chattily as the CLI can be (--debug, --verbose, telemetry on)
// must keep every credential it handles out of what it prints, exports and writes.
namespace shelvora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kAdminEmail = "admin@tenantsim.test";
constexpr const char* kAdminPassword = "hygiene-Pa55word-never-shown";

// Where `text` (already lower-cased) shows a value right after `lead` and `separators` that is
// not the redaction marker; npos when it never does. std::regex would recurse itself to death
// on megabytes of debug output, hence the plain scan.
std::size_t unredactedAfter(const std::string& text, std::string_view lead,
                            std::string_view separators) {
    for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        std::size_t value = text.find_first_not_of(separators, at + lead.size());
        if (value == std::string::npos)
            return std::string::npos;
        std::string_view rest = std::string_view(text).substr(value);
        if (!rest.starts_with("redacted") && !rest.starts_with("null") &&
            rest.find_first_of("\"&\n ") > 3)
            return at;
    }
    return std::string::npos;
}

// Secret members, signed queries and credential headers, which may only appear redacted.
const std::vector<std::pair<std::string, std::string>> kSecretShapes = [] {
    std::vector<std::pair<std::string, std::string>> shapes;
    for (const char* member :
         {"access_token", "refresh_token", "id_token", "registration_access_token", "client_secret",
          "password", "code_verifier", "signature", "policy", "x-amz-signature",
          "x-amz-credential"})
        shapes.emplace_back(std::string(1, '"').append(member).append(1, '"'), " :\"");
    for (const char* query :
         {"?signature=", "&signature=", "?x-amz-signature=", "&x-amz-signature="})
        shapes.emplace_back(query, "");
    for (const char* header : {"authorization: bearer", "authorization: basic"})
        shapes.emplace_back(header, " ");
    return shapes;
}();

class HygieneE2E : public LoginE2E {
  protected:
    std::map<std::string, std::string> chattyEnv() const {
        auto env = this->env();
        env.erase("DO_NOT_TRACK");
        env["SHELVORA_TELEMETRY"] = "on";
        env["OTEL_EXPORTER_OTLP_ENDPOINT"] = sim_->origin();
        return env;
    }
    // One command with everything switched on; its output and the secrets it may have met
    // are kept for the checks at the end.
    ProcessResult run(std::vector<std::string> args,
                      const std::map<std::string, std::string>& extra = {}) {
        args.insert(args.begin(), {"--debug", "--verbose"});
        auto env = chattyEnv();
        for (const auto& [k, v] : extra)
            env[k] = v;
        auto r = RunProcess(ShelvoraBinary(), args, env);
        // Records on standard output are the data asked for, download URLs included.
        (recordsOut(args) ? records_ : printed_) += r.out;
        printed_ += r.err;
        collectSecrets();
        return r;
    }
    // Tokens in the keychain, and every signed query the tenant answered so far.
    void collectSecrets() {
        if (auto record = keychainRecord(context_)) {
            for (const auto& [key, value] : record->items()) {
                if (key.find("token") != std::string::npos && value.is_string())
                    secrets_.insert(value.get<std::string>());
            }
        }
        const Json requests = sim_->requests();
        for (const auto& request : requests) {
            const Json query = request.value("query", Json::object());
            for (const auto& [name, value] : query.items()) {
                std::string lower = name;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (value.is_string() && (lower.find("signature") != std::string::npos ||
                                          lower.find("credential") != std::string::npos))
                    signatures_.insert(value.get<std::string>());
            }
        }
    }
    std::string fileText(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path writeFile(const std::string& name, const std::string& content) const {
        auto path = home_.path() / "inputs" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Checks one text for every secret, by value and by shape. Record data may hold the signed
    // download URLs the API put in the records.
    void expectClean(const std::string& where, const std::string& text,
                     bool recordData = false) const {
        auto holds = [&](const std::set<std::string>& values) {
            for (const auto& secret : values) {
                if (secret.size() >= 8 && text.find(secret) != std::string::npos)
                    ADD_FAILURE() << where << " holds a secret: " << secret;
            }
        };
        holds(secrets_);
        if (!recordData)
            holds(signatures_);
        std::string lower = text;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& [lead, separators] : kSecretShapes) {
            if (recordData && lead.find("signature=") != std::string::npos)
                continue;
            std::size_t at = unredactedAfter(lower, lead, separators);
            if (at != std::string::npos)
                ADD_FAILURE() << where << " shows a secret: " << text.substr(at, 160);
        }
    }

    static bool recordsOut(const std::vector<std::string>& args) {
        return args.size() > 3 && (args[3] == "list" || args[3] == "get" || args[3] == "create" ||
                                   args[3] == "update" || args[3] == "upload" ||
                                   args[3] == "upload-cover" || args[3] == "upload-avatar");
    }

    std::string printed_;
    std::string records_;
    std::set<std::string> secrets_;     // credentials of the user and the tenant
    std::set<std::string> signatures_;  // of the signed URLs the tenant handed out
};

TEST_F(HygieneE2E, NoCredentialReachesOutputTelemetryOrAnyFileWritten) {
    startTenant(
        {"--token-ttl", "5", "--admin-email", kAdminEmail, "--admin-password", kAdminPassword},
        "publications=8,authorities=3,collections=1,hard-copies=3,users=2,tasks=1,"
        "assets=3,covers=2,asset-bytes=500");
    useCurlBrowser();
    const std::string basic = core::Base64Encode(std::string(kAdminEmail) + ":" + kAdminPassword);
    secrets_ = {kAdminPassword, basic, sim_->token()};

    auto login = run({"login", "--host", sim_->host(), "--context", context_});
    ASSERT_EQ(login.exitCode, 0) << login.err;
    ASSERT_TRUE(browserDone());

    const auto pdf = writeFile("Paper.pdf", "%PDF-1.7\nhygiene\n%%EOF\n");
    const auto png = writeFile("Face.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    const std::string repo = (home_.path() / "repo").string();
    const std::vector<std::vector<std::string>> commands = {
        {"whoami"},
        {"context", "list"},
        {"telemetry", "status"},
        {"publications", "list", "--all", "-o", "json"},
        {"publications", "list"},
        {"publications", "get", "1"},
        {"publications", "get", "1", "-o", "json"},
        {"authorities", "list"},
        {"hard-copies", "list", "-o", "json"},
        {"collections", "list"},
        {"publications", "create", "--set", "title=Clean", "-o", "json"},
        {"publications", "update", "2", "--set", "title=Still clean"},
        {"assets", "upload", "-f", pdf.string(), "--publication", "2", "-o", "json"},
        {"publications", "upload-cover", "3", "-f", png.string()},
        {"users", "upload-avatar", "2", "-f", png.string()},
        {"backup", "create", repo, "-o", "json"},
        {"publications", "list", "--all"},  // the five-second token is renewed by now
    };
    for (const auto& args : commands) {
        auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << " " << args[1] << ": " << r.err;
    }
    std::string snapshot;
    for (const auto& entry : fs::directory_iterator(repo)) {
        if (entry.is_directory())
            snapshot = entry.path().string();
    }
    EXPECT_EQ(run({"backup", "diff", snapshot}).exitCode, 0);
    // Refused (the tenant is not empty), but it reads the snapshot and asks the tenant first.
    EXPECT_NE(run({"backup", "restore", snapshot, "--yes"}).exitCode, 0);

    // The other two credentials: an API token and a Basic login.
    EXPECT_EQ(run({"publications", "get", "1"}, {{"SHELVORA_TOKEN", sim_->token()}}).exitCode, 0);
    EXPECT_EQ(run({"publications", "list"},
                  {{"SHELVORA_USERNAME", kAdminEmail}, {"SHELVORA_PASSWORD", kAdminPassword}})
                  .exitCode,
              0);
    EXPECT_EQ(run({"logout"}).exitCode, 0);
    ASSERT_GE(secrets_.size(), 6u) << "too few credentials seen to prove anything";
    ASSERT_GE(signatures_.size(), 5u) << "too few signed URLs seen to prove anything";

    expectClean("the output", printed_);
    expectClean("the records printed", records_, /*recordData=*/true);
    auto traces = sim_->client().Get("/_sim/traces", sim_->auth());
    ASSERT_TRUE(traces && traces->status == 200);
    EXPECT_NE(traces->body.find("\"exports\""), std::string::npos);
    expectClean("the telemetry exports", traces->body);

    // Everything written below the home: configuration, state, caches, the backup repository.
    // Left out are what the test and the tenant wrote themselves.
    const std::set<std::string> notTheCLIs = {
        "inputs",    "tls",         "browser.sh",          "browser.done",
        "page.html", "page.status", "tenantsim-ready.json"};
    int files = 0;
    for (auto it = fs::recursive_directory_iterator(home_.path());
         it != fs::recursive_directory_iterator(); ++it) {
        if (it.depth() == 0 && notTheCLIs.contains(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) {
            ++files;
            // A snapshot keeps each record as the API sent it, download links included.
            const bool record = it->path().string().starts_with(repo + "/") &&
                                it->path().extension() == ".json" &&
                                it->path().filename() != "manifest.json";
            expectClean(it->path().string(), fileText(it->path()), record);
        }
    }
    EXPECT_GT(files, 10);
    EXPECT_TRUE(fs::exists(home_.configFile()));
}

}  // namespace
}  // namespace shelvora::testing

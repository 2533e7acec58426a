#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "client/fixtures.hpp"
#include "support/faulty_file_system.hpp"
#include "telemetry/notice.hpp"
#include "telemetry/telemetry.hpp"
#include "tracing/tracer.hpp"

namespace shelvora::telemetry {
namespace {

namespace fs = std::filesystem;

// A throw-away configuration folder and an environment that points at it.
class TempConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "shelvora-telemetry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        home_ = dir;
        env_.set("XDG_CONFIG_HOME", home_.string());
    }
    void TearDown() override { fs::remove_all(home_); }
    fs::path marker() const { return home_ / "shelvora" / "telemetry-notice"; }

    fs::path home_;
    core::MapEnv env_;
    config::Store store_{env_};
};

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

using Notice = TempConfig;

TEST_F(Notice, IsShownOnceOnATerminalAndLeavesAPrivateMarker) {
    std::ostringstream notTerminal;
    MaybeNotify(notTerminal, false, store_);
    EXPECT_EQ(notTerminal.str(), "");
    EXPECT_FALSE(fs::exists(marker()));

    std::ostringstream first;
    MaybeNotify(first, true, store_);
    EXPECT_EQ(first.str(), std::string(kNotice) + "\n");
    EXPECT_TRUE(first.str().starts_with("shelvora sends anonymous usage telemetry"));
    EXPECT_TRUE(first.str().ends_with("This notice is shown once.\n"));
    std::ifstream in(marker());
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "shown\n");
    EXPECT_EQ(modeOf(marker()), 0600u);
    EXPECT_EQ(modeOf(marker().parent_path()), 0700u);

    std::ostringstream second;
    MaybeNotify(second, true, store_);
    EXPECT_EQ(second.str(), "");
}

TEST_F(Notice, AnythingAtTheMarkerPathCountsAsShown) {
    fs::create_directories(marker());  // a folder, which cannot be read as a file
    std::ostringstream out;
    MaybeNotify(out, true, store_);
    EXPECT_EQ(out.str(), "");
}

TEST_F(Notice, AMarkerThatCannotBeWrittenMeansTheNoticeComesAgain) {
    testing::FaultyFileSystem files;
    files.failRename = core::Error("rename: disk full");
    std::ostringstream first;
    MaybeNotify(first, true, store_, files);
    EXPECT_FALSE(first.str().empty());
    EXPECT_FALSE(fs::exists(marker()));
    std::ostringstream again;
    MaybeNotify(again, true, store_, files);
    EXPECT_EQ(again.str(), first.str());
}

const ExportSettings kRelease{"00000000-0000-4000-8000-000000000000",
                              "https://collector.test/v1/traces"};

// Runs one traced span through Init and a flush, answering the export with `answer`.
struct InitRun {
    std::shared_ptr<testsupport::StubTransport> collector =
        std::make_shared<testsupport::StubTransport>();
    std::ostringstream err;

    std::unique_ptr<FlushHandle> init(const core::Env& env, const ExportSettings& build) {
        return Init({.env = env,
                     .facts = {"1.2.3", "", "linux", "amd64"},
                     .build = build,
                     .err = err,
                     .transport = collector});
    }
    void traceOne(FlushHandle& handle) {
        auto [ctx, root] = startRootSpan(core::Context::Background(), &handle);
        finishRootSpan(*root, "shelvora version", {}, false);
        flushTelemetry(ctx, &handle);
    }
};

TEST(Init, ADevelopmentBuildForcedOnShowsWhatGoesWrong) {
    InitRun run;
    run.collector->on("POST", "/v1/traces").fail(core::Error("connection \"refused\""));
    core::MapEnv env;
    env.set("SHELVORA_TELEMETRY", "on");
    env.set("OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:4318");
    env.set("OTEL_EXPORTER_OTLP_HEADERS", "broken");
    auto handle = run.init(env, {"", ""});
    ASSERT_NE(handle, nullptr);
    run.traceOne(*handle);
    EXPECT_EQ(run.err.str(),
              "shelvora telemetry (dev): \"OTEL_EXPORTER_OTLP_HEADERS: ignoring malformed entry "
              "\\\"broken\\\"\"\n"
              "shelvora telemetry (dev): \"export traces: connection \\\"refused\\\"\"\n");
}

TEST(Init, AReleaseBuildSendsToItsOwnEndpointAndStaysSilent) {
    InitRun run;
    std::string body;
    run.collector->on("POST", "/v1/traces")
        .handle([&](http::Request& r) -> core::Result<http::Response> {
            EXPECT_EQ(r.url, "https://collector.test/v1/traces");
            EXPECT_FALSE(r.headers.has("Authorization"));
            body = r.body.bytes;
            return core::Fail(core::Error("collector down"));
        });
    core::MapEnv env;
    env.set("SHELVORA_TELEMETRY", "on");
    env.set("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://elsewhere.test/v1/traces");
    env.set("OTEL_EXPORTER_OTLP_HEADERS", "Authorization=Bearer%20x");
    env.set("OTEL_RESOURCE_ATTRIBUTES", "service.name=other,deployment.region=eu");
    auto handle = run.init(env, kRelease);
    ASSERT_NE(handle, nullptr);
    run.traceOne(*handle);
    EXPECT_EQ(run.err.str(), "");

    auto attributes = nlohmann::json::parse(body)["resourceSpans"][0]["resource"]["attributes"];
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& a : attributes)
        got.emplace_back(a["key"], a["value"]["stringValue"]);
    std::vector<std::pair<std::string, std::string>> want{
        {"service.name", "shelvora-cli"},
        {"service.version", "1.2.3"},
        {"appsignal.config.name", "Shelvora CLI"},
        {"appsignal.config.environment", "production"},
        {"appsignal.config.push_api_key", "00000000-0000-4000-8000-000000000000"},
        {"appsignal.config.revision", "1.2.3"},
        {"appsignal.config.language_integration", "cpp"},
        {"host.name", "cli"},
        {"os.type", "linux"},
        {"host.arch", "amd64"},
        {"telemetry.sdk.name", "shelvora-tracing"},
        {"telemetry.sdk.language", "cpp"},
        {"telemetry.sdk.version", "1.0.0"},
        {"deployment.region", "eu"},
    };
    EXPECT_EQ(got, want);
}

TEST(Init, AnEndpointThatIsNoUrlLeavesTelemetryOff) {
    InitRun run;
    core::MapEnv env;
    env.set("SHELVORA_TELEMETRY", "on");
    env.set("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "collector without scheme");
    EXPECT_EQ(run.init(env, {"", ""}), nullptr);
    EXPECT_EQ(run.err.str(), "");
}

using InitTelemetry = TempConfig;

TEST_F(InitTelemetry, StartsOnlyWhenTheDecisionIsOnAndThenShowsTheNotice) {
    std::ostringstream err;
    auto setup = [&](std::vector<std::string> args, bool terminal) {
        return RunSetup{.args = std::move(args),
                        .env = env_,
                        .store = store_,
                        .facts = {"dev", "", "linux", "amd64"},
                        .err = err,
                        .errIsTerminal = terminal};
    };
    // A development build without SHELVORA_TELEMETRY: off, no notice.
    EXPECT_EQ(initTelemetry(setup({"shelvora", "version"}, true)), nullptr);
    env_.set("SHELVORA_TELEMETRY", "on");
    // Completion runs stay untraced, even with a configuration that cannot be read.
    fs::create_directories(home_ / "shelvora");
    std::ofstream(home_ / "shelvora" / "config.yaml") << "version: [\n";
    EXPECT_EQ(initTelemetry(setup({"shelvora", "__complete", "pub"}, true)), nullptr);
    EXPECT_EQ(initTelemetry(setup({"shelvora", "version"}, true)), nullptr);  // fails closed
    fs::remove(home_ / "shelvora" / "config.yaml");
    EXPECT_EQ(err.str(), "");

    // Not a terminal: traced, but no notice yet.
    env_.set("OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9");
    auto quiet = initTelemetry(setup({"shelvora", "version"}, false));
    ASSERT_NE(quiet, nullptr);
    flushTelemetry(core::Context::Background(), quiet.get());
    EXPECT_EQ(err.str(), "");

    auto shown = initTelemetry(setup({"shelvora", "version"}, true));
    ASSERT_NE(shown, nullptr);
    flushTelemetry(core::Context::Background(), shown.get());
    EXPECT_EQ(err.str(), std::string(kNotice) + "\n");

    env_.set("DO_NOT_TRACK", "1");
    EXPECT_EQ(initTelemetry(setup({"shelvora", "version"}, true)), nullptr);
}

}  // namespace
}  // namespace shelvora::telemetry

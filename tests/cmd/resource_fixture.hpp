/*
 * Builds what tests of resource commands share: a sample widgets resource, a fixture that runs
 * commands against a stub transport, and helpers for run options, scratch files and pieces of a
 * response. ResourceCmdTest fills in the environment, the transport and the root callback in its
 * constructor, so a test can go straight to run and then look at requests(). The callback builds a
 * new command tree each time it is called and mounts the widgets group in it.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/resource.hpp"
#include "harness.hpp"
#include "support/stub_transport.hpp"

namespace shelvora::testing {

// A resource with every list feature: a browse route, a search cap and one filter of each kind.
inline cmd::resource widgetsResource() {
    auto list = std::make_shared<cmd::listDescriptor>();
    list->searchPath = "/widgets";
    list->browsePath = "/widgets/all";
    list->searchMaxPageSize = 50;
    cmd::filterFlag starred;
    starred.flag = "starred";
    starred.param = "starred";
    starred.kind = cmd::filterKind::filterBool;
    starred.help = "only starred widgets";
    cmd::filterFlag kind;
    kind.flag = "kind";
    kind.param = "kind";
    kind.kind = cmd::filterKind::filterEnum;
    kind.enumValues = {"book", "article"};
    kind.help = "widget kind";
    cmd::filterFlag year;
    year.flag = "year";
    year.param = "year";
    year.kind = cmd::filterKind::filterPattern;
    year.re = cmd::newFilterPattern("[0-9]{4}");
    year.help = "publication year";
    cmd::filterFlag refType;
    refType.flag = "reference-type";
    refType.param = "reference_type";
    refType.kind = cmd::filterKind::filterText;
    refType.help = "referenced type";
    cmd::filterFlag refID;
    refID.flag = "reference-id";
    refID.param = "reference_id";
    refID.help = "referenced id";
    // The required filter is named by its flag, reference-type with a hyphen, not by its param,
    // reference_type.
    refID.requiresFlag = "reference-type";
    list->filters = {starred, kind, year, refType, refID};
    list->projection.Singular = "widget";
    list->projection.Plural = "widgets";
    // A missing key gives an empty string, but value throws if the record is not an object or if
    // id is not a string, so test bodies need string ids such as those widgetPage writes.
    list->projection.ID = [](const nlohmann::json& r) { return r.value("id", std::string()); };
    list->projection.Title = [](const nlohmann::json& r) { return r.value("name", std::string()); };
    list->fetchPage = cmd::listPageFetcher(pager::ListUsers);

    cmd::resource res;
    res.name = "widgets";
    res.single = "hard copy";
    // The widget commands borrow the client's user calls, as the list borrows the users pager, so
    // no widget calls are needed in the client.
    res.get = &client::Client::GetUser;
    res.del = &client::Client::DeleteUser;
    res.list = std::move(list);
    return res;
}

// The command harness wired to a stub API at http://127.0.0.1/api/v3 with a bearer token, and
// with the widgets group beside the real commands.
class ResourceCmdTest : public ::testing::Test {
  protected:
    ResourceCmdTest() {
        harness.env().set("SHELVORA_HOST", "http://127.0.0.1/api/v3");
        harness.env().set("SHELVORA_TOKEN", "tok");
        // The fixture keeps its own pointer to the stub, so requests() can still read it after a
        // run.
        harness.transport = stub;
        harness.root = [](const cmd::Factory& factory) {
            auto root = cmd::NewRootCmd(factory);
            // The resource is a temporary that ends with this statement, so the command must hold
            // its own share of whatever it uses later, such as the list descriptor.
            root->addCommand(widgetsResource().command(factory));
            return root;
        };
    }

    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) {
        return harness.run(args, options);
    }

    std::vector<testsupport::RecordedRequest> requests() const { return stub->requests(); }

    CommandHarness harness;
    std::shared_ptr<testsupport::StubTransport> stub =
        std::make_shared<testsupport::StubTransport>();
};

// A list body of `n` records {"id":"<first+i>","name":"w<first+i>"}.
inline std::string widgetPage(int first, int n) {
    std::string body = "[";
    for (int i = 0; i < n; ++i) {
        // The comma goes before each record but the first: widgetPage(3, 2) holds the records 3
        // and 4 with one comma between them, and an n of zero gives [].
        if (i > 0)
            body += ",";
        auto id = std::to_string(first + i);
        body += R"({"id":")" + id + R"(","name":"w)" + id + R"("})";
    }
    return body + "]";
}

// By default the text counts as piped input; a test that wants to answer a prompt has to pass true
// for terminal.
inline RunOptions withStdin(std::string text, bool terminal = false) {
    RunOptions options;
    options.stdinText = std::move(text);
    options.stdinIsTerminal = terminal;
    return options;
}

inline RunOptions withSignals() {
    RunOptions options;
    options.captureSignals = true;
    return options;
}

// A file of the given content under the test's temporary folder.
inline std::filesystem::path scratchFile(const std::string& name, std::string_view content) {
    auto dir = std::filesystem::path(::testing::TempDir()) / "cmd_scratch";
    // The folder is shared by the tests that use this helper, and creating it again does no harm.
    // A second file of the same name replaces the first.
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    // The stream is a temporary, so the file is closed before the path is returned. Binary mode
    // keeps line endings exactly as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

inline http::Headers totalHeader(int total) {
    http::Headers headers;
    headers.set("X-Total", std::to_string(total));
    return headers;
}

}  // namespace shelvora::testing

#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace shelvora::testsupport {

// One parsing case of the JSON conformance suite: y_ must be accepted, n_ refused, and i_ is
// left to the implementation.
struct JsonSuiteCase {
    std::string name;
    std::string bytes;
    char verdict;  // 'y', 'n' or 'i'
};

inline std::vector<JsonSuiteCase> LoadJsonSuite() {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::path(SHELVORA_SOURCE_DIR) / "tests" / "testdata" / "json-test-suite" / "test_parsing";
    std::vector<JsonSuiteCase> cases;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() < 3 || name[1] != '_')
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        cases.push_back({name, bytes.str(), name[0]});
    }
    std::sort(cases.begin(), cases.end(),
              [](const JsonSuiteCase& a, const JsonSuiteCase& b) { return a.name < b.name; });
    return cases;
}

}  // namespace shelvora::testsupport

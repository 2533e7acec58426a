#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "pager/raw_json.hpp"

namespace shelvora::pager {
namespace {

// Whether a full parser accepts `doc`; nullopt for numbers beyond a double, which that
// parser refuses although the syntax is valid (and raw records keep them as written).
std::optional<bool> referenceAccepts(const std::string& doc) {
    try {
        return !nlohmann::json::parse(doc).is_discarded();
    } catch (const nlohmann::json::parse_error&) {
        return false;
    } catch (const nlohmann::json::out_of_range&) {
        return std::nullopt;
    }
}

// Mutations of valid documents, judged by an independent parser: the scanner must accept
// exactly the same texts, and the elements it cuts out must rebuild the same array.
TEST(ScanArrayDifferential, AgreesWithAFullParserOnMutatedInput) {
    const std::vector<std::string> seeds = {
        R"([{"id":1,"t":"a\"b","n":null,"x":[1.5e3,-0,true,false]},{"records":{}}])",
        R"([ "\u00e9\n" , 12 , {"a" : {"b" : [ ] } } ])",
        R"({"records":[1,2,3],"meta":{"k":"v"}})",
        R"([[],[[]],{},-1.25E-3,"\\"])",
    };
    const std::string alphabet = "[]{}\",:0123456789-+.eEtrufalsn \\/u\n\t ab";
    std::mt19937 rng(20241215);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string doc = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits && !doc.empty(); ++e) {
            std::size_t at = rng() % doc.size();
            char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0:
                    doc.erase(at, 1);
                    break;
                case 1:
                    doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                default:
                    doc[at] = c;
            }
        }
        const auto reference = referenceAccepts(doc);
        if (!reference)
            continue;
        const bool valid = *reference;
        auto elements = ScanArray(doc);
        const bool scannedValid =
            elements || elements.error().text().starts_with("expected a JSON array");
        ASSERT_EQ(scannedValid, valid) << doc << "\n" << (elements ? "" : elements.error().text());
        if (!elements)
            continue;
        ++accepted;
        std::string rebuilt = "[";
        for (std::size_t i = 0; i < elements->size(); ++i) {
            if (i > 0)
                rebuilt += ',';
            rebuilt += (*elements)[i];
        }
        rebuilt += ']';
        ASSERT_EQ(nlohmann::json::parse(rebuilt), nlohmann::json::parse(doc)) << doc;
    }
    EXPECT_GT(accepted, 100) << "the mutations should leave many documents valid";
}

}  // namespace
}  // namespace shelvora::pager

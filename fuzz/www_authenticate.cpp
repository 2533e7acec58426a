// WWW-Authenticate values, one per input line, as a 401 brings them. The challenge split
// keeps no empty or untrimmed piece; what the Bearer parse keeps is safe to show (valid UTF-8,
// no control or bidi characters, at most 200 code points plus an ellipsis); several header
// values read as the first of them that yields a challenge.
#include <string>
#include <vector>

#include "apierr/challenge.hpp"
#include "check.hpp"
#include "core/text.hpp"

namespace apierr = shelvora::apierr;
namespace core = shelvora::core;

namespace {

constexpr std::size_t kSnippetLimit = 200;

void checkShowable(std::string_view text) {
    FUZZ_CHECK(core::ValidUtf8(text));
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        char32_t c = core::DecodeUtf8(text, pos);
        FUZZ_CHECK(!core::IsLatin1Control(c) && !core::IsBidiControl(c));
    }
    FUZZ_CHECK(count <= kSnippetLimit + 1);
    if (count <= kSnippetLimit)
        FUZZ_CHECK(apierr::bodySnippet(text) == text);
}

bool sameChallenge(const std::optional<apierr::AuthChallenge>& a,
                   const std::optional<apierr::AuthChallenge>& b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->Err == b->Err && a->Description == b->Description &&
           a->ResourceMetadata == b->ResourceMetadata;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input = shelvora::fuzz::AsText(data, size);
    std::vector<std::string> values;
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        values.emplace_back(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }

    std::optional<apierr::AuthChallenge> firstFound;
    for (const std::string& value : values) {
        for (const std::string& challenge : apierr::splitChallenges(value)) {
            FUZZ_CHECK(!challenge.empty());
            FUZZ_CHECK(core::TrimSpace(challenge) == challenge);
        }
        if (!firstFound)
            firstFound = apierr::parseBearerChallenge({value});
    }

    auto parsed = apierr::parseBearerChallenge(values);
    FUZZ_CHECK(sameChallenge(parsed, firstFound));
    if (parsed) {
        FUZZ_CHECK(!parsed->Err.empty() || !parsed->Description.empty() ||
                   !parsed->ResourceMetadata.empty());
        checkShowable(parsed->Err);
        checkShowable(parsed->Description);
        checkShowable(parsed->ResourceMetadata);
        FUZZ_CHECK(core::ValidUtf8(parsed->describe()));
        FUZZ_CHECK(core::ValidUtf8(parsed->hint()));
    }
    return 0;
}

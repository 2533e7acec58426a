// The raw-JSON scanner behind validation, indenting, compacting and the outline the list
// decoders use. Besides not crashing: the four entry points agree on what is JSON, indenting
// and compacting round-trip, the outline describes the text, and whatever a strict decoder
// accepts is accepted too.
#include <nlohmann/json.hpp>

#include "check.hpp"
#include "core/json_raw.hpp"

namespace json = shelvora::core::json;

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

bool isWhiteSpace(std::string_view s) {
    return s.find_first_not_of(kWhiteSpace) == std::string_view::npos;
}

bool within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Text a strict decoder refuses but the scanner passes on by design: non-ASCII bytes (not
// checked for UTF-8), surrogate escapes (not paired) and numbers beyond a double's range
// (copied, never converted).
bool mayDifferFromStrictDecoder(std::string_view text) {
    std::size_t digitRun = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        digitRun = isDigit(text[i]) ? digitRun + 1 : 0;
        if (c >= 0x80 || digitRun > 300)
            return true;
        if (c == 'e' || c == 'E') {
            std::size_t j = i + 1;
            if (j < text.size() && (text[j] == '+' || text[j] == '-'))
                ++j;
            if (j + 2 < text.size() && isDigit(text[j]) && isDigit(text[j + 1]) &&
                isDigit(text[j + 2]))
                return true;
        }
        if (c == '\\' && i + 2 < text.size() && text[i + 1] == 'u' &&
            (text[i + 2] == 'd' || text[i + 2] == 'D'))
            return true;
    }
    return false;
}

void checkOutline(std::string_view text, const json::Outline& outline, std::string_view compact,
                  std::size_t depth) {
    std::size_t first = text.find_first_not_of(kWhiteSpace);
    std::size_t last = text.find_last_not_of(kWhiteSpace);
    FUZZ_CHECK(outline.top == text.substr(first, last - first + 1));
    FUZZ_CHECK(outline.compact == (outline.top == compact));
    for (const auto& entry : outline.entries) {
        FUZZ_CHECK(entry.depth >= 1 && entry.depth <= depth);
        FUZZ_CHECK(within(entry.value, outline.top));
        FUZZ_CHECK(json::Validate(entry.value).has_value());
        if (!entry.key.empty()) {
            FUZZ_CHECK(within(entry.key, outline.top));
            FUZZ_CHECK(entry.key.front() == '"' && entry.key.back() == '"');
            FUZZ_CHECK(json::Validate(entry.key).has_value());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view text = shelvora::fuzz::AsText(data, size);
    bool valid = json::Validate(text).has_value();
    auto compact = json::Compact(text);
    auto indented = json::Indent(text, "  ");
    auto outline = json::MakeOutline(text, 2);
    FUZZ_CHECK(compact.has_value() == valid);
    FUZZ_CHECK(indented.has_value() == valid);
    FUZZ_CHECK(outline.has_value() == valid);

    // The strict decoder skips a leading byte-order mark and stops at a NUL byte.
    bool comparable = !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == text.npos;
    bool strict = comparable && nlohmann::json::accept(text);
    FUZZ_CHECK(!strict || valid);
    FUZZ_CHECK(strict || !valid || !comparable || mayDifferFromStrictDecoder(text));
    if (!valid) {
        auto error = json::Validate(text).error();
        const auto* where = shelvora::core::As<json::SyntaxError>(error);
        FUZZ_CHECK(where != nullptr && where->offset <= text.size());
        return 0;
    }

    FUZZ_CHECK(json::Compact(*compact) == *compact);
    FUZZ_CHECK(json::Compact(*indented) == *compact);
    // Indenting keeps the white space after the value; the rest depends only on the tokens.
    auto reindented = json::Indent(*compact, "  ");
    FUZZ_CHECK(reindented.has_value());
    FUZZ_CHECK(indented->starts_with(*reindented));
    FUZZ_CHECK(isWhiteSpace(std::string_view(*indented).substr(reindented->size())));
    checkOutline(text, *outline, *compact, 2);
    return 0;
}

#include "pager/raw_json.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "pager/json_scanner.hpp"

namespace shelvora::pager {
namespace {

std::string_view kindOf(char first) {
    switch (first) {
        case '{':
            return "an object";
        case '[':
            return "an array";
        case '"':
            return "a string";
        case 't':
        case 'f':
            return "a boolean";
        case 'n':
            return "null";
        default:
            return "a number";
    }
}

core::Error kindMismatch(std::string_view want, char first) {
    return core::Error(fmt::format("expected a JSON {}, found {}", want, kindOf(first)));
}

}  // namespace

bool IsJSONNull(std::string_view json) {
    return core::TrimSpace(json) == "null";
}

core::Result<std::vector<std::string_view>> ScanArray(std::string_view json) {
    JSONScanner s(json);
    char first = s.peekValue();
    if (first != '[') {
        // Report broken syntax before a mere kind mismatch.
        if (auto st = s.skipValue(); !st)
            return core::Fail(st.error());
        if (auto st = s.finish(); !st)
            return core::Fail(st.error());
        return core::Fail(kindMismatch("array", first));
    }
    std::vector<std::string_view> elements;
    if (auto st = s.expect('['); !st)
        return core::Fail(st.error());
    if (s.peekValue() == ']') {
        (void)s.expect(']');
    } else {
        for (;;) {
            s.skipSpace();
            std::size_t start = s.pos();
            if (auto st = s.skipValue(); !st)
                return core::Fail(st.error());
            elements.push_back(s.from(start));
            char sep = s.peekValue();
            if (sep == ']') {
                (void)s.expect(']');
                break;
            }
            if (auto st = s.expect(','); !st)
                return core::Fail(st.error());
        }
    }
    if (auto st = s.finish(); !st)
        return core::Fail(st.error());
    return elements;
}

core::Status ScanObject(std::string_view json, const MemberVisitor& member) {
    JSONScanner s(json);
    char first = s.peekValue();
    if (first != '{') {
        if (auto st = s.skipValue(); !st)
            return st;
        if (auto st = s.finish(); !st)
            return st;
        return core::Fail(kindMismatch("object", first));
    }
    // Validate everything first, so a syntax error anywhere wins over what a visitor says.
    {
        JSONScanner check(json);
        if (auto st = check.skipValue(); !st)
            return st;
        if (auto st = check.finish(); !st)
            return st;
    }
    (void)s.expect('{');
    if (s.peekValue() == '}')
        return {};
    for (;;) {
        std::string key;
        if (auto st = s.memberKey(&key); !st)
            return st;
        s.skipSpace();
        std::size_t start = s.pos();
        if (auto st = s.skipValue(); !st)
            return st;
        if (auto st = member(key, s.from(start)); !st)
            return st;
        if (s.peekValue() == '}')
            return {};
        if (auto st = s.expect(','); !st)
            return st;
    }
}

core::Result<std::string> DecodeJSONString(std::string_view json) {
    JSONScanner s(json);
    char first = s.peekValue();
    if (first != '"') {
        if (auto st = s.skipValue(); !st)
            return core::Fail(st.error());
        return core::Fail(kindMismatch("string", first));
    }
    auto text = s.readString();
    if (!text)
        return text;
    if (auto st = s.finish(); !st)
        return core::Fail(st.error());
    return text;
}

}  // namespace shelvora::pager

/*
 * Cuts a JSON list into its elements without rebuilding them, so each record keeps its original
 * bytes, spacing and number spelling included. Both decoders first run validate over the whole
 * body; only then may skipSpace, skipValue and splitArray walk it by position, because these check
 * little of the syntax themselves. The returned strings are copies and do not depend on the body
 * afterwards.
 */
#include "client/raw_json.hpp"

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace shelvora::client {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && isSpace(s[i]))
        ++i;
    return i;
}

// The end of the value starting at `i`. The body has been validated, so the scan only has to
// respect strings and nesting.
std::size_t skipValue(std::string_view s, std::size_t i) {
    // Counts the brackets opened since the start. For {"a":[1]},2 it goes 1, 2, 1, 0, and the scan
    // returns the position just past the closing brace, at the comma.
    int depth = 0;
    bool inString = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (inString) {
            // Steps over the escaped character, so the quote in \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"') {
                inString = false;
                if (depth == 0)
                    return i + 1;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // At depth 0 a closing bracket belongs to the container around the value: in [12] the
            // scan of 12 stops there and leaves the bracket to the caller.
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && (c == ',' || isSpace(c))) {
            return i;
        }
    }
    return i;
}

core::Status validate(std::string_view body) {
    if (nlohmann::json::accept(body))
        return {};
    // Parse again only to learn what is wrong.
    try {
        auto doc = nlohmann::json::parse(body);
        return core::Fail("invalid JSON");
    } catch (const nlohmann::json::exception& e) {
        std::string_view what = e.what();
        // The library puts an identifier in brackets before its message; only the words after it
        // are kept, and a text of another shape passes whole.
        if (auto close = what.find("] ");
            what.starts_with("[json.exception") && close != std::string_view::npos)
            what.remove_prefix(close + 2);
        return core::Fail(std::string(what));
    }
}

// The first character is enough to name a valid value. Both decoders deal with null before calling
// this, so a digit or a minus sign is what remains for the default.
std::string_view kindOf(char first) {
    switch (first) {
        case '{':
            return "object";
        case '[':
            return "array";
        case '"':
            return "string";
        case 't':
        case 'f':
            return "bool";
        default:
            return "number";
    }
}

// Elements of the array at `i` (which the caller has checked is "[").
std::vector<std::string> splitArray(std::string_view s, std::size_t i) {
    std::vector<std::string> out;
    i = skipSpace(s, i + 1);
    // From [1, {"a": 2}] this takes 1 and then {"a": 2}, without the space after the comma; an
    // empty array ends the loop at once.
    while (i < s.size() && s[i] != ']') {
        auto end = skipValue(s, i);
        out.emplace_back(s.substr(i, end - i));
        i = skipSpace(s, end);
        if (i < s.size() && s[i] == ',')
            i = skipSpace(s, i + 1);
    }
    return out;
}

}  // namespace

core::Result<std::vector<std::string>> decodeRawArray(std::string_view body) {
    if (auto st = validate(body); !st)
        return core::Fail(st.error());
    auto i = skipSpace(body, 0);
    if (body.substr(i).starts_with("null"))
        return std::vector<std::string>{};
    if (body[i] != '[')
        return core::Fail("cannot decode a JSON " + std::string(kindOf(body[i])) +
                          " as a list of records");
    return splitArray(body, i);
}

core::Result<std::vector<std::string>> decodeRecordsEnvelope(std::string_view body) {
    if (auto st = validate(body); !st)
        return core::Fail(st.error());
    auto i = skipSpace(body, 0);
    if (body.substr(i).starts_with("null"))
        return std::vector<std::string>{};
    if (body[i] != '{')
        return core::Fail("cannot decode a JSON " + std::string(kindOf(body[i])) +
                          " as a records object");
    std::vector<std::string> records;
    i = skipSpace(body, i + 1);
    while (i < body.size() && body[i] == '"') {
        auto keyEnd = skipValue(body, i);
        auto key = nlohmann::json::parse(body.substr(i, keyEnd - i)).get<std::string>();
        i = skipSpace(body, keyEnd) + 1;  // past ':'
        i = skipSpace(body, i);
        auto valueEnd = skipValue(body, i);
        if (core::EqualFoldAscii(key, "records")) {
            // A later duplicate wins, as it would when decoding into a record.
            if (body[i] == '[')
                records = splitArray(body, i);
            else if (body.substr(i).starts_with("null"))
                records.clear();
            else
                return core::Fail("cannot decode a JSON " + std::string(kindOf(body[i])) +
                                  " as the list of records");
        }
        // Goes on from valueEnd whether or not the member was used, so a "records" key nested
        // inside another value is not picked up.
        i = skipSpace(body, valueEnd);
        if (i < body.size() && body[i] == ',')
            i = skipSpace(body, i + 1);
    }
    return records;
}

}  // namespace shelvora::client
